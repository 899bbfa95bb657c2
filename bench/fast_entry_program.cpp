// An isolated-filesystem entry program that accepts every command at once,
// so that a timed set measures the program and not the command it asks for.
int main() {
    return 0;
}
