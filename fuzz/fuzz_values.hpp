// Arguments for the fuzzers that call members through dispatch: a value of each scalar
// Variant kind, taken from the fuzzer's data.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <quillon/quillon.hpp>

#include <cstdint>

namespace quillon::fuzzing {

// Empty, Null, Missing, Boolean, Byte, Integer, Long, Double and Date.
inline constexpr int kScalarKinds = 9;

// A value of kind `kind`, from 0 to kScalarKinds - 1 in the order above.
inline Variant ScalarVariant(FuzzedDataProvider& fdp, int kind) {
  switch (kind) {
    case 0:
      return Variant();
    case 1:
      return Variant::Null();
    case 2:
      return Variant::Missing();
    case 3:
      return Variant(fdp.ConsumeBool());
    case 4:
      return Variant(fdp.ConsumeIntegral<uint8_t>());
    case 5:
      return Variant(fdp.ConsumeIntegral<int16_t>());
    case 6:
      return Variant(fdp.ConsumeIntegral<int32_t>());
    case 7:
      return Variant(fdp.ConsumeFloatingPoint<double>());
    default:
      return Variant(Date{fdp.ConsumeFloatingPoint<double>()});
  }
}

}  // namespace quillon::fuzzing
