#include <stdio.h>

/* qmend is cool */
int main(void) {
  const char *old_name = "world";
  printf("hello, %s\n", old_name);
  return 0;
}
