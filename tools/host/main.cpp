// The host program: hands the process to the library's host-mode entry, which loads the engine
// as a library and steps it until it finishes. The process arguments reach the engine as given.
extern "C" void gd_host_main();

int main() {
    gd_host_main();
    return 0;
}
