"""The compiled-in network in numpy: forward pass, backward pass and Adam, all float32.

Shapes follow the exported graph: the 6435 features are 99 frames of 65 bins; a 1 x 3
convolution over the frames with the bins as channels (8 filters, SAME, ReLU), a 2 x 1 max
pool with stride 2 (SAME: 99 frames give 50, the last window holds frame 98 alone), a
second 1 x 3 convolution (16 filters over 8, SAME, ReLU), a second pool (50 to 25), a dense
layer 400 -> 5 over the flattened [25, 16] map (index frame * 16 + channel) and a softmax.
Weights are kept in the exporter's layouts: conv filters [out, 1, 3, in], dense [5, 400].
"""

import numpy as np

FRAMES = 99
BINS = 65
LABELS = 5
FEATURES = FRAMES * BINS

SHAPES = {
    "conv1_filter": (8, 1, 3, BINS),
    "conv1_bias": (8,),
    "conv2_filter": (16, 1, 3, 8),
    "conv2_bias": (16,),
    "fc_weights": (LABELS, 400),
    "fc_bias": (LABELS,),
}


def init_params(rng):
    """He-initialised weights, zero biases."""
    params = {}
    for name, shape in SHAPES.items():
        if name.endswith("bias"):
            params[name] = np.zeros(shape, np.float32)
        else:
            fan_in = int(np.prod(shape[1:]))
            params[name] = (rng.standard_normal(shape) * np.sqrt(2.0 / fan_in)).astype(np.float32)
    return params


def _im2col3(x):
    """[N, T, C] -> [N, T, 3 * C]: each row holds frames t-1, t, t+1 (zeros beyond the ends)."""
    n, t, c = x.shape
    padded = np.zeros((n, t + 2, c), x.dtype)
    padded[:, 1:-1] = x
    return np.concatenate([padded[:, 0:t], padded[:, 1 : t + 1], padded[:, 2 : t + 2]], axis=2)


def _col2im3(dcols, c):
    """Adjoint of _im2col3: [N, T, 3 * C] -> [N, T, C]."""
    n, t, _ = dcols.shape
    dpadded = np.zeros((n, t + 2, c), dcols.dtype)
    dpadded[:, 0:t] += dcols[:, :, 0:c]
    dpadded[:, 1 : t + 1] += dcols[:, :, c : 2 * c]
    dpadded[:, 2 : t + 2] += dcols[:, :, 2 * c :]
    return dpadded[:, 1:-1]


def _filter_matrix(filt):
    """[out, 1, 3, in] -> [3 * in, out], matching the column order of _im2col3."""
    return filt[:, 0].reshape(filt.shape[0], -1).T


def _pool2(x):
    """Max over frame pairs, SAME padding: an odd last frame forms a window alone."""
    n, t, c = x.shape
    if t % 2:
        x = np.concatenate([x, np.full((n, 1, c), -np.inf, x.dtype)], axis=1)
    pairs = x.reshape(n, -1, 2, c)
    second = pairs[:, :, 1] > pairs[:, :, 0]  # ties go to the first frame
    return np.where(second, pairs[:, :, 1], pairs[:, :, 0]), second


def _unpool2(dy, second, t):
    n, h, c = dy.shape
    dx = np.zeros((n, h, 2, c), dy.dtype)
    dx[:, :, 0] = np.where(second, 0, dy)
    dx[:, :, 1] = np.where(second, dy, 0)
    return dx.reshape(n, 2 * h, c)[:, :t]


def forward(params, features, keep=False):
    """Softmax scores [N, 5] for features [N, 6435]; with keep, also the activations."""
    x = features.reshape(-1, FRAMES, BINS)
    cols1 = _im2col3(x)
    a1 = np.maximum(cols1 @ _filter_matrix(params["conv1_filter"]) + params["conv1_bias"], 0)
    p1, sel1 = _pool2(a1)
    cols2 = _im2col3(p1)
    a2 = np.maximum(cols2 @ _filter_matrix(params["conv2_filter"]) + params["conv2_bias"], 0)
    p2, sel2 = _pool2(a2)
    flat = p2.reshape(p2.shape[0], -1)
    logits = flat @ params["fc_weights"].T + params["fc_bias"]
    logits = logits - logits.max(axis=1, keepdims=True)
    exp = np.exp(logits)
    scores = exp / exp.sum(axis=1, keepdims=True)
    if not keep:
        return scores
    return scores, (cols1, a1, sel1, cols2, a2, sel2, flat)


def loss_and_grads(params, features, targets):
    """Mean cross-entropy against target distributions [N, 5], and its gradients."""
    scores, (cols1, a1, sel1, cols2, a2, sel2, flat) = forward(params, features, keep=True)
    n = features.shape[0]
    loss = float(-(targets * np.log(np.maximum(scores, 1e-12))).sum() / n)
    grads = {}
    dlogits = (scores - targets) / np.float32(n)
    grads["fc_weights"] = dlogits.T @ flat
    grads["fc_bias"] = dlogits.sum(axis=0)
    dp2 = (dlogits @ params["fc_weights"]).reshape(n, 25, 16)
    da2 = _unpool2(dp2, sel2, 50) * (a2 > 0)
    grads["conv2_filter"] = _filter_grad(cols2, da2, SHAPES["conv2_filter"])
    grads["conv2_bias"] = da2.sum(axis=(0, 1))
    dcols2 = da2 @ _filter_matrix(params["conv2_filter"]).T
    dp1 = _col2im3(dcols2, 8)
    da1 = _unpool2(dp1, sel1, FRAMES) * (a1 > 0)
    grads["conv1_filter"] = _filter_grad(cols1, da1, SHAPES["conv1_filter"])
    grads["conv1_bias"] = da1.sum(axis=(0, 1))
    return loss, grads


def _filter_grad(cols, dout, shape):
    out, _, k, c = shape
    gm = cols.reshape(-1, cols.shape[2]).T @ dout.reshape(-1, out)  # [3 * in, out]
    return gm.T.reshape(out, 1, k, c)


class Adam:
    def __init__(self, params, lr=1e-3, beta1=0.9, beta2=0.999, eps=1e-7):
        self.lr, self.beta1, self.beta2, self.eps = lr, beta1, beta2, eps
        self.m = {k: np.zeros_like(v) for k, v in params.items()}
        self.v = {k: np.zeros_like(v) for k, v in params.items()}
        self.t = 0

    def step(self, params, grads, weight_decay=0.0):
        self.t += 1
        c1 = 1 - self.beta1**self.t
        c2 = 1 - self.beta2**self.t
        for k in params:
            g = grads[k]
            if weight_decay and not k.endswith("bias"):
                g = g + weight_decay * params[k]
            self.m[k] = self.beta1 * self.m[k] + (1 - self.beta1) * g
            self.v[k] = self.beta2 * self.v[k] + (1 - self.beta2) * g * g
            update = self.lr * (self.m[k] / c1) / (np.sqrt(self.v[k] / c2) + self.eps)
            params[k] = (params[k] - update).astype(np.float32)
