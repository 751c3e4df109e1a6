// The operators this runtime runs; any other is refused when the interpreter is built.
#include "runtime/graph.h"
#include "runtime/ops/ops.h"

namespace vz {
namespace tfl {

namespace {

// Each row ties an operator code to its printable name and its builder. find_op scans the rows
// from the top, so their order does not affect which operators are found as long as no code
// appears twice; a second row with the same code would never be reached. A new operator needs its
// builder declared in ops.h and a row here, or its lookup gives null.
const op_registration supported_ops[] = {
    {tflite::BuiltinOperator_ADD, "ADD", build_add},
    {tflite::BuiltinOperator_AVERAGE_POOL_2D, "AVERAGE_POOL_2D", build_average_pool_2d},
    {tflite::BuiltinOperator_CONV_2D, "CONV_2D", build_conv_2d},
    {tflite::BuiltinOperator_DEPTHWISE_CONV_2D, "DEPTHWISE_CONV_2D", build_depthwise_conv_2d},
    {tflite::BuiltinOperator_EXPAND_DIMS, "EXPAND_DIMS", build_expand_dims},
    {tflite::BuiltinOperator_FULLY_CONNECTED, "FULLY_CONNECTED", build_fully_connected},
    {tflite::BuiltinOperator_HARD_SWISH, "HARD_SWISH", build_hard_swish},
    {tflite::BuiltinOperator_LEAKY_RELU, "LEAKY_RELU", build_leaky_relu},
    {tflite::BuiltinOperator_LOGISTIC, "LOGISTIC", build_logistic},
    {tflite::BuiltinOperator_MAX_POOL_2D, "MAX_POOL_2D", build_max_pool_2d},
    {tflite::BuiltinOperator_MEAN, "MEAN", build_mean},
    {tflite::BuiltinOperator_MUL, "MUL", build_mul},
    {tflite::BuiltinOperator_PAD, "PAD", build_pad},
    {tflite::BuiltinOperator_RELU, "RELU", build_relu},
    {tflite::BuiltinOperator_RELU6, "RELU6", build_relu6},
    {tflite::BuiltinOperator_RESHAPE, "RESHAPE", build_reshape},
    {tflite::BuiltinOperator_SOFTMAX, "SOFTMAX", build_softmax},
    {tflite::BuiltinOperator_SQUEEZE, "SQUEEZE", build_squeeze},
    {tflite::BuiltinOperator_SUB, "SUB", build_sub},
};

}  // namespace

// Returns the row for `code`, or null when the table has none, so the result must be tested before
// use. The row has static storage and stays valid for the whole run.
const op_registration *find_op(int32_t code) {
    // The loop variable has to be a reference: with a copy, the returned address would point at a
    // local that is gone after the return.
    for (const op_registration &op : supported_ops) {
        if (op.code == code) {
            return &op;
        }
    }
    return nullptr;
}

}  // namespace tfl
}  // namespace vz
