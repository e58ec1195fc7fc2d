/* Initialises the engine once in the given work folder and prints the status. Run under a thread
 * limit by thread_limit_test.sh: start-up must then fail with -2 instead of ending the process later. */
#include <stdio.h>

#include "tavro_ffi.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char request[4096];
  snprintf(request, sizeof request, "{\"cacheDir\":\"%s/cache\",\"bundledDir\":\"%s/bundled\"}", argv[1], argv[1]);
  const int rc = tavro_engine_init(request);
  printf("init %d\n", rc);
  fflush(stdout);
  tavro_engine_shutdown();
  return 0;
}
