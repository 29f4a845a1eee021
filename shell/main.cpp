// quillmend [PATH...]: the desktop application; the paths join the item list as one drop.
#include "desktop_main.h"

int main(int argc, char** argv) { return qm::shell::RunDesktop(argc, argv); }
