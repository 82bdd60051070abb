#include "platform/movie_encoding.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

QString MovieEncoding::describe() const
{
    if (pixelFormat < 0)
        return QStringLiteral("none");
    const char* layout = av_get_pix_fmt_name(static_cast<AVPixelFormat>(pixelFormat));
    const char* space = av_color_space_name(static_cast<AVColorSpace>(colorSpace));
    return QStringLiteral("%1 %2%3 %4 as %5")
        .arg(QLatin1String(layout ? layout : "?"),
             fullRange || colorSpace == AVCOL_SPC_RGB ? QStringLiteral("full") : QStringLiteral("limited"),
             unofficial ? QStringLiteral(" unofficial") : QString(),
             matrix == SWS_CS_ITU709 ? QStringLiteral("bt709") : QStringLiteral("bt601"),
             QLatin1String(space ? space : "?"));
}

MovieEncoding ChooseMovieEncoding(MovieCodec codec, const MovieWriter::Options& options, int width, int height)
{
    using Pixels = MovieWriter::Pixels;
    using Range = MovieWriter::Range;
    using Matrix = MovieWriter::Matrix;
    MovieEncoding e;
    // Pixel layout and range for each codec. JPEG is full range by its own standard; a
    // limited-range JPEG is possible but marked as unofficial.
    const bool odd = (width % 2) || (height % 2);
    AVPixelFormat pix = AV_PIX_FMT_NONE;
    bool full = options.range == Range::Full;
    switch (codec) {
    case MovieCodec::MotionJpeg:
        full = options.range != Range::Limited;
        switch (options.pixels) {
        case Pixels::Default:
        case Pixels::Yuv420: pix = full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P; break;
        case Pixels::Yuv422: pix = full ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV422P; break;
        case Pixels::Yuv444: pix = full ? AV_PIX_FMT_YUVJ444P : AV_PIX_FMT_YUV444P; break;
        case Pixels::Rgb: break;
        }
        e.unofficial = !full;
        break;
    case MovieCodec::H264:
    case MovieCodec::Hevc:
        switch (options.pixels) {
        // 4:2:0 cannot hold an odd width or height; 4:4:4 can, at the same quality.
        case Pixels::Default: pix = odd ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P; break;
        case Pixels::Yuv420: pix = odd ? AV_PIX_FMT_NONE : AV_PIX_FMT_YUV420P; break;
        case Pixels::Yuv422: pix = (width % 2) ? AV_PIX_FMT_NONE : AV_PIX_FMT_YUV422P; break;
        case Pixels::Yuv444: pix = AV_PIX_FMT_YUV444P; break;
        case Pixels::Rgb: break;
        }
        break;
    case MovieCodec::Ffv1:
        switch (options.pixels) {
        // Lossless RGB: what is appended is exactly what is read back.
        case Pixels::Default:
        case Pixels::Rgb: pix = AV_PIX_FMT_0RGB32; break;
        case Pixels::Yuv420: pix = AV_PIX_FMT_YUV420P; break;
        case Pixels::Yuv422: pix = AV_PIX_FMT_YUV422P; break;
        case Pixels::Yuv444: pix = AV_PIX_FMT_YUV444P; break;
        }
        break;
    case MovieCodec::Mpeg4:
        // MPEG-4 part 2 has no way to say "full range".
        if (options.pixels == Pixels::Default || options.pixels == Pixels::Yuv420)
            pix = full ? AV_PIX_FMT_NONE : AV_PIX_FMT_YUV420P;
        break;
    }
    e.pixelFormat = pix;
    const bool rgb = pix == AV_PIX_FMT_0RGB32;
    e.fullRange = full;

    // JPEG is BT.601 whatever the size; elsewhere the matrix follows the height unless
    // asked for, which is also what a reader assumes when none is signalled.
    int matrix = height < 720 ? SWS_CS_ITU601 : SWS_CS_ITU709;
    if (codec == MovieCodec::MotionJpeg || options.matrix == Matrix::Bt601)
        matrix = SWS_CS_ITU601;
    else if (options.matrix == Matrix::Bt709)
        matrix = SWS_CS_ITU709;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    if (rgb)
        space = AVCOL_SPC_RGB;
    else if (options.matrix != Matrix::Unspecified)
        space = matrix == SWS_CS_ITU709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    e.matrix = matrix;
    e.colorSpace = space;
    return e;
}
