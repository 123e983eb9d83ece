/* One exchange with the simulated reader on the COM port given as the only
 * argument, built against an installed Ostrel232: prints the result and the
 * answer data. */
#include <stdio.h>
#include <stdlib.h>

#include <ostrel232.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  TPortParams port = {sizeof port, (uint8_t)atoi(argv[1]), {0}, 115200, 1000, 1000, 100};
  Z_SetPortParams(&port);
  uint8_t answer[Z_MAX_ANSWER_DATA];
  int32_t length = 0;
  const uint8_t result = Z_IO(0x01, 0x10, 0, NULL, &length, answer);
  printf("result %u data", (unsigned)result);
  for (int32_t i = 0; i < length; ++i) printf(" %02X", (unsigned)answer[i]);
  printf("\n");
  return result == Z_OK ? 0 : 1;
}
