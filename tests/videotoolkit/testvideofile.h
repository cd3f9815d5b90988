// One numbered test video, written before a test program's first test and removed after its last.
#pragma once

#include "testvideo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace TestVideo {

class CVideoFileEnvironment : public ::testing::Environment
{
public:
    explicit CVideoFileEnvironment(int frames) : m_frames(frames) {}

    // Empty when the video could not be written.
    static const std::string& Path() { return s_path; }

    void SetUp() override
    {
        s_path = TempPath(".avi");
        CVideoParams params;
        params.frames = m_frames;
        if (!Write(s_path, params))
            s_path.clear();
    }
    void TearDown() override { std::remove(s_path.c_str()); }

private:
    int m_frames;
    static inline std::string s_path;
};

} // namespace TestVideo
