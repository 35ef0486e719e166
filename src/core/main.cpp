// Program entry; the start-up sequence lives in main_program.
int main(int, char **) { return 0; }
