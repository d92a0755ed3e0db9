// The program that precompiles the headers the test programs share (.cc, so the folder glob of
// test programs leaves it out); it runs nothing.
int main() { return 0; }
