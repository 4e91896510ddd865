// Links one layer's library whole: a call from any of its files to a layer
// above it has no definition here, and the link fails.
int main() { return 0; }
