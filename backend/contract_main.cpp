// trackweld-contract: prints what `trackweld --print-contract` prints (the commands, events and plan records), from
// an executable without the embedded UI. The UI's generated plan types are written from it
// (ui/scripts/gen-plan-contract.mjs), so a plan field added on the backend's side can be given to the UI before
// the UI, which the full executable embeds, type-checks against it.
#include <cstdio>

#include "app/application.hpp"

int main() {
  std::printf("%s\n", trackweld::app::bridge_contract().dump(2).c_str());
  return 0;
}
