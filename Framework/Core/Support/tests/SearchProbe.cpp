// One file name built into several folders: each copy names the folder it was
// built for, so a test sees which copy a library search found.
extern "C" __attribute__((visibility("default"))) const char* probePlace()
{
    return KQ_PROBE_PLACE;
}
