// A library that imports two functions of libkvhooktarget.so: one only called (a lazily bound PLT
// slot) and one whose address is also taken (a GOT slot).
extern "C" int KvHookTargetValue();
extern "C" int KvHookTargetOther();

extern "C" int KvHookCallerCall()
{
    return KvHookTargetValue();
}

extern "C" int KvHookCallerCallOther()
{
    return KvHookTargetOther();
}

extern "C" int (*KvHookCallerAddress())()
{
    return &KvHookTargetValue;
}
