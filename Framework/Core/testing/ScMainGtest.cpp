// Entry point of test binaries that link SystemC: the library owns main() and
// calls sc_main, which runs the GoogleTest suite.
#include <gmock/gmock.h>
#include <systemc>

int sc_main(int argc, char* argv[])
{
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
