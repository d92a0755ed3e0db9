// Placeholder until the stand-in engine host lands.
int main() { return 1; }
