#include "textui/gauge.h"

#include "textui/cells.h"
#include "textui/screen_kit.h"
#include "textui/strings.h"

namespace kv {

namespace {

enum { kGaugeRow = 15, kGaugeCol = 12, kGaugeCells = 57, kMarkerEvery = 14 };

// A marker under each quarter of the scale, dots between.
PStr GaugeBar() {
  PStr bar = CharStr('\xF9', kGaugeCells);
  for (int i = 0; i < kGaugeCells; i += kMarkerEvery) bar.s[i] = '\xFE';
  return bar;
}

}  // namespace

void DrawGauge(const char* label) {
  DrawBox(12, 10, 4, 59);
  PutStr("0%           25%           50%           75%         100%", 14, kGaugeCol, kAttrText);
  PutStr(GaugeBar(), kGaugeRow, kGaugeCol, kAttrValue);
  PutStr(label, 12, 11, kAttrText);
}

// Only ever fills: cells right of the count keep what they had. The product
// is formed in 64 bits, so no total of 32 bits can overflow it.
void FillGauge(int32_t done, int32_t total) {
  int64_t count = int64_t{done} * kGaugeCells / total;
  FillAttr(static_cast<uint8_t>(count), kGaugeRow, kGaugeCol, kAttrEdit);
  KitFlush();
}

}  // namespace kv
