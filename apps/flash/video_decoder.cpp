// video_decoder.cpp - demuxing, decoding and scaling through FFmpeg's
// libraries (libavformat, libavcodec, libswscale, libavutil).
#include "video_decoder.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

#include "box_shrink.h"
#include "ffmpeg_handles.h"

namespace {

using namespace ffmpeg;  // the owning handles

// One decoder thread: a second one, decoding while this one analyses, saves
// a tenth of the time and costs half as much CPU again (the 1600x1200 show).
constexpr int kDecoderThreads = 1;

struct InputClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct DictionaryFree {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The YCbCr matrix a frame was encoded with; where the file does not say,
// the usual guess: BT.709 for HD, BT.601 below.
int matrix_of(const AVFrame& frame) {
  switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return frame.colorspace;  // swscale's SWS_CS_ values are these
    default:
      return frame.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

bool full_range(const AVFrame& frame) {
  switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return frame.color_range == AVCOL_RANGE_JPEG;
  }
}

// 8-bit planar Y'CbCr (any chroma subsampling), which BoxShrink can make
// smaller plane by plane.
bool shrinkable(const AVPixFmtDescriptor* d) {
  if (d == nullptr || d->nb_components != 3 || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                                             AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) != 0) {
    return false;
  }
  for (int c = 0; c < 3; ++c) {
    const AVComponentDescriptor& comp = d->comp[c];
    if (comp.plane != c || comp.depth != 8 || comp.step != 1 || comp.shift != 0) return false;
  }
  return true;
}

}  // namespace

struct VideoDecoder::State {
  std::string shown;
  InputPtr input;
  AVStream* stream = nullptr;
  CodecContextPtr codec;
  PacketPtr packet;
  FramePtr decoded;
  FramePtr small;  // a large frame's planes made smaller, before they turn to RGB
  BoxShrink shrink[3];
  FramePtr rgb;  // the picture handed out
  ScalerPtr scaler;
  int scaler_width = 0, scaler_height = 0, scaler_format = -1;
  bool shrinking = false;
  std::int64_t nominal_duration = 1;  // time base units of a frame at the stream's rate
  std::int64_t origin = AV_NOPTS_VALUE;  // the timestamp of time 0
  std::int64_t last = 0;                 // the last frame's timestamp, from the origin
  bool have_last = false;
  bool draining = false, ended = false;
  int undecodable = 0;  // packets the decoder refused
  std::optional<std::string> error;

  bool fail(const std::string& why) {
    if (!error) error = shown + ": " + why;
    ended = true;
    return false;
  }
  // The next decoded frame into `decoded`; false at the end or a failure.
  bool receive();
  bool convert();
  std::int64_t start_of(const AVFrame& frame);
};

std::unique_ptr<VideoDecoder> VideoDecoder::open(const std::string& path, const std::string& shown,
                                                 std::string& error) {
  auto state = std::make_unique<State>();
  state->shown = shown;
  av_log_set_level(AV_LOG_QUIET);  // every failure is reported here, naming the file

  // Files only (or standard input): a name is never taken for a network
  // address, and a playlist cannot reach out to one.
  const bool from_stdin = path == "-";
  const std::string url = from_stdin ? "pipe:0" : "file:" + path;
  AVDictionary* raw_options = nullptr;
  av_dict_set(&raw_options, "protocol_whitelist", from_stdin ? "pipe" : "file", 0);
  AVFormatContext* opened = nullptr;
  int status = avformat_open_input(&opened, url.c_str(), nullptr, &raw_options);
  std::unique_ptr<AVDictionary, DictionaryFree> options(raw_options);
  if (status < 0) {
    error = shown + ": cannot read: " + error_text(status);
    return nullptr;
  }
  state->input.reset(opened);
  status = avformat_find_stream_info(state->input.get(), nullptr);
  if (status < 0) {
    error = shown + ": cannot read: " + error_text(status);
    return nullptr;
  }
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(state->input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index == AVERROR_STREAM_NOT_FOUND) {
    error = shown + ": not a video: it has no video stream";
    return nullptr;
  }
  if (index < 0 || codec == nullptr) {
    error = shown + ": cannot decode its video: " +
            (index == AVERROR_DECODER_NOT_FOUND ? std::string("no decoder for its format") : error_text(index));
    return nullptr;
  }
  state->stream = state->input->streams[index];
  for (unsigned k = 0; k < state->input->nb_streams; ++k) {
    if (static_cast<int>(k) != index) state->input->streams[k]->discard = AVDISCARD_ALL;
  }
  const AVRational time_base = state->stream->time_base;
  if (time_base.num <= 0 || time_base.den <= 0) {
    error = shown + ": its video stream has no time base";
    return nullptr;
  }

  state->codec.reset(avcodec_alloc_context3(codec));
  state->packet.reset(av_packet_alloc());
  state->decoded.reset(av_frame_alloc());
  state->rgb.reset(av_frame_alloc());
  state->small.reset(av_frame_alloc());
  if (!state->codec || !state->packet || !state->decoded || !state->rgb || !state->small) {
    error = shown + ": out of memory";
    return nullptr;
  }
  status = avcodec_parameters_to_context(state->codec.get(), state->stream->codecpar);
  if (status >= 0) {
    state->codec->thread_count = kDecoderThreads;
    state->codec->pkt_timebase = time_base;
    status = avcodec_open2(state->codec.get(), codec, nullptr);
  }
  if (status < 0) {
    error = shown + ": cannot decode its video (" + codec->name + "): " + error_text(status);
    return nullptr;
  }

  const AVRational rate = av_guess_frame_rate(state->input.get(), state->stream, nullptr);
  if (rate.num > 0 && rate.den > 0) {
    state->nominal_duration = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), time_base));
  } else {
    state->nominal_duration = std::max<std::int64_t>(1, av_rescale_q(1, AVRational{1, 25}, time_base));
  }
  if (state->stream->start_time != AV_NOPTS_VALUE) state->origin = state->stream->start_time;
  return std::make_unique<VideoDecoder>(std::move(state));
}

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoDecoder::~VideoDecoder() = default;

std::int64_t VideoDecoder::ticks_per_second() const { return state_->stream->time_base.den; }

double VideoDecoder::expected_seconds() const {
  const AVStream& stream = *state_->stream;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
  if (state_->input->duration != AV_NOPTS_VALUE && state_->input->duration > 0) {
    return static_cast<double>(state_->input->duration) / AV_TIME_BASE;
  }
  return 0;
}

const std::optional<std::string>& VideoDecoder::error() const { return state_->error; }

bool VideoDecoder::State::receive() {
  while (true) {
    const int got = avcodec_receive_frame(codec.get(), decoded.get());
    if (got == 0) return true;
    if (got == AVERROR_EOF) {
      ended = true;
      if (undecodable > 0) {
        return fail(std::to_string(undecodable) + (undecodable == 1 ? " packet" : " packets") +
                    " of its video could not be decoded; the analysis does not cover its frames");
      }
      return false;
    }
    if (got != AVERROR(EAGAIN)) return fail("cannot decode its video: " + error_text(got));
    if (draining) return fail("cannot decode its video: the decoder stopped early");
    // The decoder wants more: the next packet of the video stream.
    while (true) {
      const int read = av_read_frame(input.get(), packet.get());
      if (read == AVERROR_EOF) {
        draining = true;
        avcodec_send_packet(codec.get(), nullptr);
        break;
      }
      if (read < 0) return fail("cannot read: " + error_text(read));
      const bool ours = packet->stream_index == stream->index;
      const int sent = ours ? avcodec_send_packet(codec.get(), packet.get()) : 0;
      av_packet_unref(packet.get());
      if (!ours) continue;
      if (sent == AVERROR_INVALIDDATA) {
        ++undecodable;  // a damaged packet: the frames after it may still decode
        continue;
      }
      if (sent < 0 && sent != AVERROR(EAGAIN)) return fail("cannot decode its video: " + error_text(sent));
      break;
    }
  }
}

std::int64_t VideoDecoder::State::start_of(const AVFrame& frame) {
  std::int64_t t = frame.best_effort_timestamp;
  if (t == AV_NOPTS_VALUE) {
    t = have_last ? last + nominal_duration : 0;
  } else {
    if (origin == AV_NOPTS_VALUE || (!have_last && t < origin)) origin = t;
    t -= origin;
  }
  if (have_last && t < last) t = last;  // never backwards
  t = std::max<std::int64_t>(t, 0);
  last = t;
  have_last = true;
  return t * stream->time_base.num;
}

bool VideoDecoder::State::convert() {
  const AVFrame& in = *decoded;
  if (in.width <= 0 || in.height <= 0) return fail("a frame of its video has no size");
  const int width = std::min(in.width, kMaxWidth), height = std::min(in.height, kMaxHeight);
  const auto format = static_cast<AVPixelFormat>(in.format);
  if (!scaler || in.width != scaler_width || in.height != scaler_height || in.format != scaler_format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // A large 8-bit Y'CbCr picture is averaged down plane by plane and only
    // then turned to RGB; anything else goes through FFmpeg's area scaler.
    shrinking = (width < in.width || height < in.height) && shrinkable(descriptor) &&
                (in.height + height - 1) / height <= 256;
    av_frame_unref(small.get());
    if (shrinking) {
      small->format = in.format;
      small->width = width;
      small->height = height;
      if (av_frame_get_buffer(small.get(), 0) < 0) return fail("out of memory");
      for (int p = 0; p < 3; ++p) {
        const int wx = p == 0 ? 0 : descriptor->log2_chroma_w, wy = p == 0 ? 0 : descriptor->log2_chroma_h;
        shrink[p].setup(AV_CEIL_RSHIFT(in.width, wx), AV_CEIL_RSHIFT(in.height, wy), AV_CEIL_RSHIFT(width, wx),
                        AV_CEIL_RSHIFT(height, wy));
      }
    }
    const int from_width = shrinking ? width : in.width, from_height = shrinking ? height : in.height;
    scaler.reset(sws_getContext(from_width, from_height, format, width, height, AV_PIX_FMT_RGB24,
                                shrinking ? SWS_POINT : SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler) {
      const char* name = av_get_pix_fmt_name(format);
      return fail(std::string("cannot convert its pictures (") + (name != nullptr ? name : "an unknown format") +
                  ") to RGB");
    }
    if (descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
      sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix_of(in)), full_range(in) ? 1 : 0,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    scaler_width = in.width;
    scaler_height = in.height;
    scaler_format = in.format;
    av_frame_unref(rgb.get());
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = width;
    rgb->height = height;
    if (av_frame_get_buffer(rgb.get(), 0) < 0) return fail("out of memory");
  }
  if (shrinking) {
    for (int p = 0; p < 3; ++p) shrink[p].run(in.data[p], in.linesize[p], small->data[p], small->linesize[p]);
    sws_scale(scaler.get(), small->data, small->linesize, 0, small->height, rgb->data, rgb->linesize);
  } else {
    sws_scale(scaler.get(), in.data, in.linesize, 0, in.height, rgb->data, rgb->linesize);
  }
  return true;
}

bool VideoDecoder::next(Frame& frame) {
  State& s = *state_;
  if (s.ended) return false;
  if (!s.receive()) return false;
  if (!s.convert()) return false;
  frame.start = s.start_of(*s.decoded);
  frame.picture = {s.rgb->width, s.rgb->height, s.rgb->linesize[0], s.rgb->data[0]};
  av_frame_unref(s.decoded.get());
  return true;
}
