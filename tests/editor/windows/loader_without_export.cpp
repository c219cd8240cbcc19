// A library that a test installs as WebView2Loader.dll: it loads, but lacks the environment
// factory, as a loader from an unrelated package would.
extern "C" __declspec(dllexport) int torvix_not_a_web_view_loader(void)
{
    return 0;
}
