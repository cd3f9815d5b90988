// kelvora-demovideo: writes a synthetic video of a textured, hand-like shape trembling at a chosen
// frequency, with a little sensor noise (and, on request, a flickering lamp), through the
// pipeline's own AVI sink. It gives the analysis something realistic to find and the tests a
// known truth.
//
// The shape moves as a whole along a slanted direction by amplitude * sin(2 pi f t). Its skin
// carries a striped and mottled texture whose brightness changes steeply along that direction, so
// a point fixed in the picture sees its brightness (the blue channel too) swing at the tremor
// frequency. The shape is rendered once and shifted per frame with bilinear sampling, so the
// motion is smooth below a pixel and the signal holds no staircase of whole-pixel steps.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shared/trace.h"
#include "videotoolkit/avisink.h"
#include "videotoolkit/blockpool.h"
#include "videotoolkit/image.h"

// The libraries' debug output (the trace channel's note that no trace server runs) is for a
// debugger, not for the terminal; KELVORA_TRACE_STDERR shows it.
extern "C" void OutputDebugStringA(const char* text)
{
    if (text && std::getenv("KELVORA_TRACE_STDERR"))
        std::fputs(text, stderr);
}

namespace {

using CVI = CVideoToolkitInterface;

constexpr double kPi = 3.14159265358979323846;

struct CSettings
{
    int width = 640;
    int height = 480;
    double framesPerSecond = 25.0;
    double seconds = 20.0;
    double frequency = 5.5;
    double amplitude = 3.0; // pixels
    double noise = 2.0;     // standard deviation in levels
    double lamp = 0.0;      // flicker of the lighting in Hz; 0: steady light
    double lampDepth = 0.1; // the flicker's share of the brightness
    std::string codec = "mjpeg";
    std::string output;
};

void PrintUsage(FILE* to)
{
    std::fputs("Usage: kelvora-demovideo [options] OUTPUT.avi\n"
               "Writes a synthetic video of a textured shape trembling at a known frequency.\n"
               "\n"
               "  --width N        picture width in pixels (default 640)\n"
               "  --height N       picture height in pixels (default 480)\n"
               "  --fps N          frames per second (default 25)\n"
               "  --seconds N      length in seconds (default 20)\n"
               "  --frequency HZ   tremor frequency (default 5.5)\n"
               "  --amplitude PX   tremor amplitude in pixels (default 3)\n"
               "  --noise LEVEL    noise standard deviation in 8-bit levels (default 2)\n"
               "  --lamp HZ        lighting that flickers at HZ (100 or 120 for mains lamps),\n"
               "                   caught at each frame's instant as a short exposure catches it\n"
               "  --lamp-depth F   the flicker's share of the brightness (default 0.1)\n"
               "  --codec NAME     video compressor (default mjpeg)\n"
               "  --help           this text\n",
               to);
}

bool ParseNumber(const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

// 0: go on; otherwise the exit status (0 after --help).
int ParseArguments(int argc, char** argv, CSettings& s, bool& done)
{
    done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            done = true;
            return 0;
        }
        if (arg.rfind("--", 0) != 0) {
            if (!s.output.empty()) {
                std::fprintf(stderr, "kelvora-demovideo: more than one output file given\n");
                return 2;
            }
            s.output = arg;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kelvora-demovideo: %s needs a value\n", arg.c_str());
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--codec") {
            s.codec = value;
            continue;
        }
        double number = 0.0;
        if (!ParseNumber(value, number)) {
            std::fprintf(stderr, "kelvora-demovideo: %s: not a number: %s\n", arg.c_str(), value);
            return 2;
        }
        bool valid = number > 0.0;
        if (arg == "--width" || arg == "--height") {
            valid = valid && number >= 16 && number <= 8192 && number == std::floor(number) &&
                    int(number) % 2 == 0;
            (arg == "--width" ? s.width : s.height) = int(number);
        } else if (arg == "--fps") {
            s.framesPerSecond = number;
        } else if (arg == "--seconds") {
            valid = valid && number <= 24 * 3600;
            s.seconds = number;
        } else if (arg == "--frequency") {
            s.frequency = number;
        } else if (arg == "--amplitude") {
            valid = valid && number <= 50;
            s.amplitude = number;
        } else if (arg == "--lamp") {
            s.lamp = number;
        } else if (arg == "--lamp-depth") {
            valid = valid && number < 1.0;
            s.lampDepth = number;
        } else if (arg == "--noise") {
            valid = number >= 0.0 && number <= 64;
            s.noise = number;
        } else {
            std::fprintf(stderr, "kelvora-demovideo: unknown option %s\n", arg.c_str());
            return 2;
        }
        if (!valid) {
            std::fprintf(stderr, "kelvora-demovideo: %s: value out of range: %s\n", arg.c_str(),
                         value);
            return 2;
        }
    }
    if (s.output.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    return 0;
}

// Sensor noise: a table of roughly normal values with unit deviation, read from a random place
// for every row, so that a frame costs a few random numbers instead of one per pixel. The video is
// the same for the same settings.
class CNoise
{
public:
    explicit CNoise(uint64_t seed) : m_state(seed | 1), m_table(kMask + 1)
    {
        // The sum of four uniform values, centred and scaled.
        for (float& value : m_table) {
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i)
                sum += float(Step() >> 40) * (1.0f / float(1 << 24));
            value = (sum - 2.0f) * 1.7320508f;
        }
    }
    static constexpr size_t kMask = (size_t(1) << 16) - 1;
    // The table; index it with (offset + i) & kMask.
    const float* Table() const { return m_table.data(); }
    // A random place to start a row at.
    size_t NextOffset() { return size_t(Step() >> 20) & kMask; }

private:
    uint64_t Step()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    uint64_t m_state;
    std::vector<float> m_table;
};

// The trembling shape in its rest position: premultiplied colour and coverage per pixel (top-down
// rows), with the static background behind it.
class CScene
{
public:
    CScene(int width, int height, double motionAngle) : m_width(width), m_height(height)
    {
        m_layer.assign(size_t(width) * height * 4, 0.0f);
        m_background.assign(size_t(width) * height * 3, 0.0f);
        const double w = width;
        const double h = height;
        const double scale = std::min(w, h);
        const double mx = std::cos(motionAngle);
        const double my = std::sin(motionAngle);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double px = x + 0.5;
                const double py = y + 0.5;
                // A wall: dim, warmer at the top, with faint plaster grain.
                float* bg = &m_background[(size_t(y) * width + x) * 3];
                const double wall = 70.0 + 25.0 * (1.0 - py / h) +
                                    4.0 * std::sin(px * 0.31 + std::sin(py * 0.07) * 3.0);
                bg[0] = float(wall * 0.85); // B
                bg[1] = float(wall * 0.95); // G
                bg[2] = float(wall);        // R

                const double coverage = Coverage(px, py, w, h, scale);
                if (coverage <= 0.0)
                    continue;
                // Skin folds across the motion (steep brightness change along it), a second finer
                // set at an angle and some mottling.
                const double along = (px - 0.5 * w) * mx + (py - 0.55 * h) * my;
                const double across = -(px - 0.5 * w) * my + (py - 0.55 * h) * mx;
                const double folds = std::sin(2.0 * kPi * along / (0.075 * scale) +
                                              0.6 * std::sin(across / (0.09 * scale)));
                const double fine =
                    std::sin(2.0 * kPi * (along * 0.8 + across * 0.6) / (0.031 * scale));
                const double mottle =
                    std::sin(px * 0.21 + py * 0.13) * std::sin(py * 0.17 - px * 0.05);
                const double light = 0.72 + 0.2 * folds + 0.05 * fine + 0.04 * mottle;
                float* p = &m_layer[(size_t(y) * width + x) * 4];
                p[0] = float(coverage * light * 150.0); // B
                p[1] = float(coverage * light * 175.0); // G
                p[2] = float(coverage * light * 225.0); // R
                p[3] = float(coverage);
            }
        }
    }

    // Renders the shape shifted by (dx, dy) pixels over the background, lit at light times the
    // steady brightness, with noise, into an image of the bitmap layout (rows bottom-up, B G R).
    void Render(double dx, double dy, double light, double noise, CNoise& random,
                uint8_t* out) const
    {
        const int w = m_width;
        const int h = m_height;
        // Sampling the rest layer at (x - dx, y - dy): split into whole and fractional parts.
        const double sx = -dx;
        const double sy = -dy;
        const int ix = int(std::floor(sx));
        const int iy = int(std::floor(sy));
        const float fx = float(sx - ix);
        const float fy = float(sy - iy);
        const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy,
                    w11 = fx * fy;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = out + size_t(h - 1 - y) * w * 3;
            const int y0 = y + iy;
            const float* noiseTable = random.Table();
            const size_t noiseOffset = random.NextOffset();
            for (int x = 0; x < w; ++x) {
                const int x0 = x + ix;
                float c[4] = {0, 0, 0, 0};
                Accumulate(x0, y0, w00, c);
                Accumulate(x0 + 1, y0, w10, c);
                Accumulate(x0, y0 + 1, w01, c);
                Accumulate(x0 + 1, y0 + 1, w11, c);
                const float* bg = &m_background[(size_t(y) * w + x) * 3];
                for (int k = 0; k < 3; ++k) {
                    float v = (c[k] + (1.0f - c[3]) * bg[k]) * float(light);
                    v += float(noise) *
                         noiseTable[(noiseOffset + size_t(x) * 3 + k) & CNoise::kMask];
                    row[x * 3 + k] = uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f)));
                }
            }
        }
    }

private:
    void Accumulate(int x, int y, float weight, float* c) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height || weight == 0.0f)
            return;
        const float* p = &m_layer[(size_t(y) * m_width + x) * 4];
        for (int k = 0; k < 4; ++k)
            c[k] += weight * p[k];
    }

    static double Capsule(double px, double py, double ax, double ay, double bx, double by,
                          double radius)
    {
        const double vx = bx - ax, vy = by - ay;
        const double t =
            std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        const double ex = px - (ax + t * vx), ey = py - (ay + t * vy);
        return std::sqrt(ex * ex + ey * ey) - radius;
    }

    // How much of the pixel the hand covers (0..1, one pixel of soft edge): a palm and five
    // fingers.
    static double Coverage(double px, double py, double w, double h, double s)
    {
        const double cx = 0.5 * w, cy = 0.62 * h;
        const double a = 0.2 * s, b = 0.23 * s;
        const double r = std::hypot((px - cx) / a, (py - cy) / b);
        double distance = (r - 1.0) * std::min(a, b);
        const double fingerRadius = 0.035 * s;
        const double fingers[5][4] = {
            {-0.13, -0.12, -0.17, -0.36}, {-0.045, -0.16, -0.055, -0.45},
            {0.045, -0.16, 0.05, -0.47},  {0.13, -0.12, 0.15, -0.40},
            {0.18, 0.05, 0.33, -0.08}, // the thumb
        };
        for (const auto& f : fingers)
            distance = std::min(distance, Capsule(px, py, cx + f[0] * s, cy + f[1] * s,
                                                  cx + f[2] * s, cy + f[3] * s, fingerRadius));
        return std::clamp(0.5 - distance, 0.0, 1.0);
    }

    const int m_width;
    const int m_height;
    std::vector<float> m_layer;      // B G R A, premultiplied
    std::vector<float> m_background; // B G R
};

void PrintErrors(void*, uint32_t type, const char* text, const char*, int)
{
    if (type == mtError)
        std::fprintf(stderr, "kelvora-demovideo: %s\n", text);
}

} // namespace

int main(int argc, char** argv)
{
    CSettings s;
    bool done = false;
    if (const int status = ParseArguments(argc, argv, s, done); status != 0 || done)
        return status;

    CTraceLog::GetInstance();
    CTraceLog::SetObserver(&PrintErrors, nullptr);

    const int64_t frames = std::max<int64_t>(1, std::llround(s.seconds * s.framesPerSecond));
    // Slanted motion, as a hand shakes: mostly sideways, a little up and down.
    constexpr double kMotionAngle = 0.45;
    CScene scene(s.width, s.height, kMotionAngle);
    CNoise random(0x4b656c766f7261ull);

    CBlockPool pool;
    CAviSink* sink = CAviSink::Create(s.output.c_str(), s.codec.c_str());
    sink->AddRef();
    sink->SetFrameRate(s.framesPerSecond);
    int status = 0;
    const bool opened = sink->Open(CVI::pfRGB, CVI::ppUInt8, uint32_t(s.width), uint32_t(s.height));
    if (!opened) {
        std::fprintf(stderr, "kelvora-demovideo: %s: cannot create the video\n", s.output.c_str());
        status = 1;
    }
    for (int64_t n = 0; status == 0 && n < frames; ++n) {
        CVI::CImage* image = CVideoToolkit::CImageImplementation::Create(
            CVI::pfRGB, CVI::ppUInt8, uint32_t(s.width), uint32_t(s.height), &pool);
        if (!image) {
            std::fprintf(stderr, "kelvora-demovideo: %s: no memory for frame %lld\n",
                         s.output.c_str(), static_cast<long long>(n));
            status = 1;
            break;
        }
        image->AddRef();
        const double t = double(n) / s.framesPerSecond;
        const double d = s.amplitude * std::sin(2.0 * kPi * s.frequency * t);
        const double light =
            1.0 + (s.lamp > 0.0 ? s.lampDepth * std::sin(2.0 * kPi * s.lamp * t) : 0.0);
        scene.Render(d * std::cos(kMotionAngle), d * std::sin(kMotionAngle), light, s.noise, random,
                     image->GetDataUInt8());
        // A refused frame means the file is incomplete; the sink says why once it is closed.
        if (!sink->Deliver(image, uint32_t(n)))
            status = 1;
        image->Release();
    }
    sink->Close();
    CString reason;
    if (opened && !sink->IsFileComplete(reason)) {
        std::fprintf(stderr, "kelvora-demovideo: %s: cannot write the video: %s\n",
                     s.output.c_str(), reason.c_str());
        status = 1;
    }
    sink->Release();
    CTraceLog::SetObserver(nullptr, nullptr);
    // A half-written video would pass for a short one; a file that was never opened is left alone,
    // and so is anything that is no plain file (the name may be a device).
    struct stat info;
    if (status != 0 && opened && ::stat(s.output.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        std::remove(s.output.c_str());
    return status;
}
