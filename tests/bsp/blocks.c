/* A program of one's own that uses none of the header's blocks, built as the
   board support README's debug build: gdb still shows each block by its
   name. */
int main(void) { return 0; }
