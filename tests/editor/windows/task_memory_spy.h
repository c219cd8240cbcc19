// Counts the COM task memory blocks allocated and freed while it is registered, so a test can
// show that every string a web view object hands out is freed by whoever received it.
//
// Order of use: task_memory_spy_start, the calls under test, task_memory_spy_stop, which
// reports whether every block was freed (COM also refuses to take a spy off while blocks
// allocated under it are live).
#pragma once

#include <objbase.h>

class TaskMemorySpy : public IMallocSpy {
  public:
    long allocated = 0;
    long freed = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override
    {
        // IMallocSpy's identifier, spelled out so the test needs no uuid library.
        static const IID malloc_spy = {
            0x0000001d, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
        static const IID unknown = {
            0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, malloc_spy) || IsEqualIID(riid, unknown)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack: COM's references are not counted.
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        return 1;
    }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override
    {
        return size;
    }
    void *STDMETHODCALLTYPE PostAlloc(void *block) override
    {
        if (block != nullptr) {
            ++allocated;
        }
        return block;
    }
    void *STDMETHODCALLTYPE PreFree(void *block, BOOL spied) override
    {
        if (block != nullptr && spied) {
            ++freed;
        }
        return block;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override
    {
    }
    SIZE_T STDMETHODCALLTYPE PreRealloc(void *block, SIZE_T size, void **new_block, BOOL) override
    {
        *new_block = block;
        return size;
    }
    void *STDMETHODCALLTYPE PostRealloc(void *block, BOOL) override
    {
        return block;
    }
    void *STDMETHODCALLTYPE PreGetSize(void *block, BOOL) override
    {
        return block;
    }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override
    {
        return size;
    }
    void *STDMETHODCALLTYPE PreDidAlloc(void *block, BOOL) override
    {
        return block;
    }
    int STDMETHODCALLTYPE PostDidAlloc(void *, BOOL, int actual) override
    {
        return actual;
    }
    void STDMETHODCALLTYPE PreHeapMinimize() override
    {
    }
    void STDMETHODCALLTYPE PostHeapMinimize() override
    {
    }
};

// [test thread] Resets the counts and registers the process's one spy; null when COM refused.
// The spy is never destroyed: COM keeps a spy it could not revoke.
inline TaskMemorySpy *task_memory_spy_start()
{
    static TaskMemorySpy spy;
    spy.allocated = 0;
    spy.freed = 0;
    return SUCCEEDED(CoRegisterMallocSpy(&spy)) ? &spy : nullptr;
}

// [test thread] Takes the spy off; true when it came off, that is when every block allocated
// under it was freed.
inline bool task_memory_spy_stop(const TaskMemorySpy *spy)
{
    return SUCCEEDED(CoRevokeMallocSpy()) && spy->allocated == spy->freed;
}
