// The first page: "*INSTALLATION*" in changing colours, the prompt, and the
// splash box with the logo over the middle of the screen.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// Returns once a key has been pressed after the splash box appeared.
void ShowTitleScreen();
void ShowSplashBox();

// The title page's generator: 0 at program start and never reseeded, so
// every run shows the same colours.
extern uint32_t RandomSeed;
// For tests: the seed as at program start.
void ResetTitlePage();

// Every character XOR the key; the same operation scrambles.
PStr Unscramble(const PStr& stored, uint8_t key);
// Logo row 1 to 7 in plain text.
PStr LogoRow(int row);

}  // namespace kv
