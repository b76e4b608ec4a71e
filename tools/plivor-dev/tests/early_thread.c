/* Preloaded into a program under test: a thread that exists before main and keeps SIGINT and
   SIGTERM unblocked, as the static set-up of a library (the web engine's script engine) can
   start one. The program's children do not inherit it. */
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

static void* idle(void* unused) {
  (void)unused;
  for (;;) pause();
  return NULL;
}

__attribute__((constructor)) static void start_early_thread(void) {
  unsetenv("LD_PRELOAD");
  pthread_t thread;
  if (pthread_create(&thread, NULL, idle, NULL) == 0) pthread_detach(thread);
}
