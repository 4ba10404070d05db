#pragma once
// What the processor the program runs on can do, asked once.

namespace kxp {

// True on an x86-64 processor with AVX2: code compiled for it may run.
bool HasAvx2();

}  // namespace kxp
