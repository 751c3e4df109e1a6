// Operator builders: each checks its operator's tensors and options once and maps the
// operator onto XNNPACK nodes. False, with the reason on standard error, when it cannot run.
#ifndef VZ_RUNTIME_OPS_OPS_H
#define VZ_RUNTIME_OPS_OPS_H

#include "runtime/graph.h"

namespace vz {
namespace tfl {

bool build_add(op_context &ctx);
bool build_average_pool_2d(op_context &ctx);
bool build_conv_2d(op_context &ctx);
bool build_depthwise_conv_2d(op_context &ctx);
bool build_expand_dims(op_context &ctx);
bool build_fully_connected(op_context &ctx);
bool build_hard_swish(op_context &ctx);
bool build_leaky_relu(op_context &ctx);
bool build_logistic(op_context &ctx);
bool build_max_pool_2d(op_context &ctx);
bool build_mean(op_context &ctx);
bool build_mul(op_context &ctx);
bool build_pad(op_context &ctx);
bool build_relu(op_context &ctx);
bool build_relu6(op_context &ctx);
bool build_reshape(op_context &ctx);
bool build_softmax(op_context &ctx);
bool build_squeeze(op_context &ctx);
bool build_sub(op_context &ctx);

}  // namespace tfl
}  // namespace vz

#endif  // VZ_RUNTIME_OPS_OPS_H
