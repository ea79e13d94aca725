// The licence agreement: the user types AGREE, or Escape cancels the run.
#pragma once

namespace kv {

// The agreement, then the release directory and its integrity test.
void AskLicenceAndRelease();
void AskAgreement();

}  // namespace kv
