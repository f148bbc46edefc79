/*
 * Looks up JACK's functions by name at run time and tries to connect a short-lived client, which
 * is closed again at once. Every lookup goes through one shared library handle, and a missing
 * library or function shows up as a null pointer that callers test.
 */
#include "app/JackServerProbe.h"

#include <dlfcn.h>
#include <jack/jack.h>

#include <initializer_list>

namespace {

using MessageFunction = void (*)(const char*);
using SetMessageFunction = void (*)(MessageFunction);
using ClientOpen = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
using ClientClose = int (*)(jack_client_t*);

void discard(const char* /*message*/) {}

/** The library, opened once and kept for the process's life (the framework keeps its handle too). */
void* library() {
  // Initialised on the first call only; a failed load is remembered too, so null is not retried.
  static void* const handle = [] {
    void* opened = dlopen("libjack.so.0", RTLD_LAZY);
    return opened != nullptr ? opened : dlopen("libjack.so", RTLD_LAZY);
  }();
  return handle;
}

template <typename Function>
Function symbol(const char* name) {
  void* handle = library();
  return handle != nullptr ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

}  // namespace

void JackServerProbe::silenceLibraryMessages() {
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
    if (const auto set = symbol<SetMessageFunction>(name)) set(&discard);
}

bool JackServerProbe::serverAnswers() {
  const auto open = symbol<ClientOpen>("jack_client_open");
  const auto close = symbol<ClientClose>("jack_client_close");
  // Both are needed before connecting, or an opened client could not be closed.
  if (open == nullptr || close == nullptr) return false;
  // Must precede the open, whose failure would otherwise be printed.
  silenceLibraryMessages();
  jack_status_t status{};
  jack_client_t* client = open("Corvane output probe", JackNoStartServer, &status);
  if (client == nullptr) return false;
  close(client);
  return true;
}
