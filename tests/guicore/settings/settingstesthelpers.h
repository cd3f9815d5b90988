// A scratch folder per test and small file helpers for the settings-file tests.
#pragma once

#include "shared/bytevector.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// Owns a unique folder under the system temp directory for the life of one test and deletes it
// with all its contents afterwards.
class CScratchFolder
{
public:
    CScratchFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelvora-settings-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place; on failure the path stays empty and
        // the destructor removes nothing.
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~CScratchFolder()
    {
        // Removal uses an error code, so a failed cleanup never throws from the destructor.
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // Joins a file name onto the folder path with "/", so tests can write m_folder / "p.up".
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Names of the files in the folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string m_path;
};

inline ByteVector ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; istreambuf_iterator keeps the newline and zero bytes that
    // the binary formats contain.
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const ByteVector& bytes)
{
    // Truncates any old content, so the file holds exactly the given bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Sets an environment variable for one scope.
class CScopedEnv
{
public:
    CScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // Remembers whether the variable existed, so the destructor can tell restoring a value
        // from removing one.
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        // A null value unsets the variable for the scope instead of setting it.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~CScopedEnv()
    {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};
