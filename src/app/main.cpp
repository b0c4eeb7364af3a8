#include <cstdio>

int main()
{
    std::puts("Ortolan is built. Its windows are not written yet: this build has no window to show.");
    return 0;
}
