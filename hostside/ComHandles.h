// COM as the Windows Imaging Component's users need it (Windows only): an interface
// pointer released when it goes out of scope, and COM started for the thread for as long
// as a session is in scope.
#pragma once

#include <objbase.h>

template <typename Interface>
struct Held {
    Interface* pointer = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (pointer != nullptr) pointer->Release();
    }
    Interface* operator->() const { return pointer; }
    Interface** out() { return &pointer; }
};

struct ComSession {
    HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComSession() = default;
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;
    ~ComSession() {
        if (SUCCEEDED(started)) CoUninitialize();
    }
};
