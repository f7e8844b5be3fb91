// proc_wx: wxWidgets' animation control (the generic one, which decodes with
// wxGIFDecoder) as a peer, as a whole process: one GIF loaded into the
// control, then one cycle of its own backing-store updates, each frame drawn
// into a memory image as its paint handler would. Needs a display (Xvfb).
//
//   proc_wx FILE
//
// Prints one JSON object: frames, checksum, error.
#include <wx/wx.h>
#include <wx/animate.h>
#include <wx/generic/animate.h>

#include <cstdint>
#include <cstdio>

namespace {

// Steps the control's own frame logic without its timer: what OnTimer does.
class SteppedAnimation : public wxGenericAnimationCtrl {
 public:
  using wxGenericAnimationCtrl::wxGenericAnimationCtrl;

  std::uint64_t Cycle(unsigned frames, unsigned& shown) {
    const wxSize size = GetAnimation().GetSize();
    wxBitmap window(size.x > 0 ? size.x : 1, size.y > 0 ? size.y : 1);
    std::uint64_t checksum = 0;
    for (unsigned i = 0; i < frames; ++i) {
      m_currentFrame = i;
      if (i == 0) {
        RebuildBackingStoreUpToFrame(0);
      } else {
        IncrementalUpdateBackingStore();
      }
      wxMemoryDC dc(window);
      DrawCurrentFrame(dc);
      wxColour pixel;
      dc.GetPixel(static_cast<int>((i * 7919u) % static_cast<unsigned>(window.GetWidth())), 0, &pixel);
      checksum += pixel.GetRGB();
      ++shown;
    }
    return checksum;
  }
};

class App : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: proc_wx FILE\n");
    return 2;
  }
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::printf("{\"frames\": 0, \"error\": \"no display\"}\n");
    return 1;
  }
  int status = 0;
  {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "proc_wx");  // owned by wx: destroyed below
    auto* control = new SteppedAnimation(frame, wxID_ANY);
    if (!control->LoadFile(wxString::FromUTF8(argv[1]), wxANIMATION_TYPE_GIF)) {
      std::printf("{\"frames\": 0, \"error\": \"cannot load\"}\n");
      status = 1;
    } else {
      unsigned shown = 0;
      const std::uint64_t checksum = control->Cycle(control->GetAnimation().GetFrameCount(), shown);
      std::printf("{\"frames\": %u, \"checksum\": %llu, \"error\": \"\"}\n", shown,
                  static_cast<unsigned long long>(checksum));
    }
    frame->Destroy();
  }
  wxEntryCleanup();
  return status;
}
