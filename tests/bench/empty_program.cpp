// Ends at once: what starting any program costs on the machine.
int main() { return 0; }
