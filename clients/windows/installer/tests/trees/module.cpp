// A module that only carries a payload tree; the tests load it as an image
// resource and never run it.
int main() { return 0; }
