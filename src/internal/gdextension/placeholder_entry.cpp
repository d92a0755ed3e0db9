// Placeholder entry until the engine boundary lands.
extern "C" __attribute__((visibility("default"))) int gd_extension_init(void*, void*, void*) {
    return 0;
}
