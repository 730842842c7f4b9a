// Entry points of the Folwen plug-in are added with the archive reader.
extern "C" __attribute__((visibility("default"))) int folwenPluginVersion()
{
    return 1;
}
