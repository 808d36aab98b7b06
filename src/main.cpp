#include "common/log.h"

int main(int, char**) {
  vo::log_info("Velmora Ondrel starting");
  return 0;
}
