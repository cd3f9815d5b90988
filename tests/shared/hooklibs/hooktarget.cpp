// A library that exports two functions, for the import replacement tests.
extern "C" int KvHookTargetValue()
{
    return 1;
}
extern "C" int KvHookTargetOther()
{
    return 10;
}
