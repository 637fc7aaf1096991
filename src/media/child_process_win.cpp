// Console flags and process suspension for Windows.
#include "media/child_process.h"

#include <windows.h>

namespace korva::platform {

namespace {

using NtProcessCall = LONG(NTAPI*)(HANDLE);

// Looks the function up by name at run time. The module handle is borrowed and must not be freed.
// Any failed step returns silently, so callers cannot tell whether the process was reached.
void call_ntdll(const char* name, qint64 pid)
{
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return;
    auto fn = reinterpret_cast<NtProcessCall>(::GetProcAddress(ntdll, name));
    if (!fn)
        return;
    HANDLE handle = ::OpenProcess(0x1F0FFF, FALSE, static_cast<DWORD>(pid));
    if (!handle)
        return;
    fn(handle);  // the outcome is not examined
    ::CloseHandle(handle);
}

// Installs a hook that QProcess runs just before it creates the process. The two flags are copied
// into it, so it does not depend on the options object living on.
void set_flags(QProcess& process, const ChildOptions& options)
{
    const bool hide = options.hide_console;
    const bool background = options.background;
    if (!hide && !background)
        return;
    process.setCreateProcessArgumentsModifier([hide, background](QProcess::CreateProcessArguments* args) {
        // Flags are added with OR to keep those QProcess has already set.
        if (background)
            args->flags |= BELOW_NORMAL_PRIORITY_CLASS;
        if (hide) {
            args->flags |= CREATE_NO_WINDOW;
            // Windows ignores wShowWindow unless this flag is set.
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_HIDE;
        }
    });
}

}  // namespace

void prepare(QProcess& process, const ChildOptions& options)
{
    set_flags(process, options);
}

void prepare_detached(QProcess& process, const ChildOptions& options)
{
    set_flags(process, options);
}

// The process ends with exit code 1, which looks like an ordinary failure; ChildProcess::kill()
// records the kill separately for wait().
void kill_tree(qint64 pid)
{
    HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!handle)
        return;
    ::TerminateProcess(handle, 1);
    ::CloseHandle(handle);
}

void suspend(qint64 pid)
{
    call_ntdll("NtSuspendProcess", pid);
}

void resume(qint64 pid)
{
    call_ntdll("NtResumeProcess", pid);
}

}  // namespace korva::platform
