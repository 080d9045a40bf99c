// Resource reader: prints a program's version resource and its
// application manifest, as Windows reads them.
//
//   resinfo <program>
#include <windows.h>

#include <stdio.h>

// Both printers take the same path and return 0 on success or 1 on failure; main chains them with
// ||, so the manifest is attempted only after the version part succeeds, and the exit status is 0
// only if both did.
static const char* const kNames[] = {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                                     "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};

static int PrintVersion(const char* path)
{
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    static char info[65536];
    if (!size || size > sizeof info || !GetFileVersionInfoA(path, 0, size, info))
        return 1;

    // VerQueryValueA hands back pointers into info, so they are not freed and hold only while that
    // buffer is unchanged.
    VS_FIXEDFILEINFO* fixed;
    UINT length;
    if (!VerQueryValueA(info, "\\", (void**)&fixed, &length))
        return 1;
    // Each DWORD packs two parts, high word first: 0x00010002 prints as 1.2.
    printf("fixed %u.%u.%u.%u %u.%u.%u.%u type %u\n", (unsigned)HIWORD(fixed->dwFileVersionMS),
           (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
           (unsigned)LOWORD(fixed->dwFileVersionLS), (unsigned)HIWORD(fixed->dwProductVersionMS),
           (unsigned)LOWORD(fixed->dwProductVersionMS), (unsigned)HIWORD(fixed->dwProductVersionLS),
           (unsigned)LOWORD(fixed->dwProductVersionLS), (unsigned)fixed->dwFileType);

    // Only the first language and code page pair is used; under 4 bytes there is no whole pair.
    WORD* translation;
    if (!VerQueryValueA(info, "\\VarFileInfo\\Translation", (void**)&translation, &length) || length < 4)
        return 1;
    // The pair 0x0409, 0x04b0 queries \StringFileInfo\040904b0\CompanyName first; absent names are
    // skipped without failing.
    for (const char* name : kNames) {
        char query[128];
        char* value;
        sprintf(query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
        if (VerQueryValueA(info, query, (void**)&value, &length))
            printf("%s=%s\n", name, value);
    }
    return 0;
}

static int PrintManifest(const char* path)
{
    // Mapped as data, the program's code does not run.
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC resource = module ? FindResourceA(module, MAKEINTRESOURCEA(1), (LPCSTR)RT_MANIFEST) : NULL;
    HGLOBAL loaded = resource ? LoadResource(module, resource) : NULL;
    if (!loaded)
        return 1;
    printf("manifest\n");
    fwrite(LockResource(loaded), 1, SizeofResource(module, resource), stdout);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    return PrintVersion(argv[1]) || PrintManifest(argv[1]);
}
