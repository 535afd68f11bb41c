#include "host/core/signals_held.h"

#include <pthread.h>

namespace host {

SignalsHeld::SignalsHeld(const sigset_t& signals) {
  pthread_sigmask(SIG_BLOCK, &signals, &Before_);
}

SignalsHeld::~SignalsHeld() {
  pthread_sigmask(SIG_SETMASK, &Before_, nullptr);
}

}  // namespace host
