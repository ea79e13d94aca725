// The progress gauge: a boxed scale over a bar of 57 cells whose attributes
// change from left to right as work proceeds.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

void DrawGauge(const char* label);
// Shows done / total: the first done * 57 / total cells take the fill code,
// for any total up to 2147483647.
void FillGauge(int32_t done, int32_t total);

}  // namespace kv
