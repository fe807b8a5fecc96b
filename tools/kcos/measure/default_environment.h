// SPDX-License-Identifier: MIT
// The floating-point environment kcos computes in, whatever it inherited
// (a parent, a preloaded library's constructor): rounding to nearest, no
// flush-to-zero, no denormals-are-zero, no exception flag raised.  Every
// command starts in it, so that the numbers it reads (strtod rounds in the
// current mode, and DAZ reads a subnormal as zero), the sampler's and the
// reports' arithmetic and the kernel's calls are those its report names;
// --rounding then sets a mode around the kernel's calls alone.
#ifndef KCOS_TOOLS_DEFAULT_ENVIRONMENT_H
#define KCOS_TOOLS_DEFAULT_ENVIRONMENT_H

namespace kcos::tool {

void use_default_environment();

}  // namespace kcos::tool

#endif
