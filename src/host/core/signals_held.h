#pragma once
// Signals held back on the calling thread while the object lives, then let through: for
// what a signal handler reads, changed or made where no handler can see it half done.

#include <signal.h>

namespace host {

class SignalsHeld {
 public:
  explicit SignalsHeld(const sigset_t& signals);
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t Before_{};
};

}  // namespace host
