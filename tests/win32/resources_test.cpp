// The resources of setup-stub.exe as Windows reads them: dialog template 100
// control by control, the picture, the icon group, the manifest and the
// version information.
//
// The ids stand here as numbers, not taken from resources/resource_ids.h,
// which the installer, the resource script and the other tests share: this
// is the check on that header.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// setup-stub.exe as Wine sees the build machine's path (its root is Z:).
std::string StubPath() {
  std::string path = std::string("Z:") + QZ_TEST_STUB_PATH;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = LoadLibraryExA(StubPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(stub_, nullptr) << StubPath();
  }
  void TearDown() override { FreeLibrary(stub_); }
  std::string Resource(LPCSTR type, LPCSTR name) {
    HRSRC found = FindResourceA(stub_, name, type);
    if (found == nullptr) return "";
    HGLOBAL loaded = LoadResource(stub_, found);
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(stub_, found));
  }
  HMODULE stub_ = nullptr;
};

// A reader over an extended dialog template: words, double words, and the
// "ordinal or text" fields, each text a NUL-terminated UTF-16 string.
struct TemplateReader {
  const unsigned char* at;
  const unsigned char* end;
  bool ok = true;
  uint16_t Word() {
    if (at + 2 > end) return ok = false, 0;
    uint16_t value = static_cast<uint16_t>(at[0] | at[1] << 8);
    at += 2;
    return value;
  }
  uint32_t DoubleWord() {
    uint32_t low = Word();
    return low | static_cast<uint32_t>(Word()) << 16;
  }
  // A text, or "#n" for an ordinal.
  std::string Text() {
    uint16_t first = Word();
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::string text;
    for (uint16_t c = first; c != 0 && ok; c = Word()) text.push_back(static_cast<char>(c));
    return text;
  }
  void AlignToDoubleWord(const unsigned char* base) {
    while ((at - base) % 4 != 0) at++;
  }
};

// A predefined class is stored as its ordinal or as its name, in any case.
std::string ClassName(std::string stored) {
  if (stored == "#128") return "button";
  if (stored == "#129") return "edit";
  if (stored == "#130") return "static";
  for (char& c : stored) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return stored;
}

struct ControlRow {
  int id;
  const char* window_class;
  const char* text;
  uint32_t style;  // WS_CHILD and the control's own styles
  int x, y, width, height;
};

// The controls in template order.
const ControlRow kControls[] = {
    {1, "button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 62, 216, 100, 18},
    {2, "button", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 178, 216, 100, 18},
    {101, "static", "", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 3, 10, 324, 35},
    {-1, "static", "#1", WS_CHILD | WS_VISIBLE | SS_BITMAP, 39, 55, 137, 95},
    {102, "static", "", WS_CHILD | WS_VISIBLE | SS_RIGHT, 13, 162, 73, 10},
    {103, "edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 94, 161, 204, 12},
    {7, "button", "...", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 300, 161, 13, 13},
    {104, "button", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 197, 74, 100, 74},
    {201, "button", "Deutsch", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 209, 94, 80, 10},
    {202, "button", "English", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 209, 112, 80, 10},
    {203, "button", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 209, 130, 85, 10},
    {105, "button", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 94, 180, 149, 10},
    {106, "button", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 94, 198, 149, 10},
    {107, "static", "", WS_CHILD | SS_LEFT, 64, 186, 243, 10},  // the status line starts hidden
};

TEST_F(ResourcesTest, DialogTemplateHoldsTheControlsInOrder) {
  std::string bytes = Resource(RT_DIALOG, MAKEINTRESOURCEA(100));
  ASSERT_FALSE(bytes.empty());
  const unsigned char* base = reinterpret_cast<const unsigned char*>(bytes.data());
  TemplateReader reader = {base, base + bytes.size()};
  EXPECT_EQ(reader.Word(), 1);       // version of the extended form
  EXPECT_EQ(reader.Word(), 0xFFFF);  // its signature
  EXPECT_EQ(reader.DoubleWord(), 0u);  // help id
  EXPECT_EQ(reader.DoubleWord(), static_cast<uint32_t>(WS_EX_TOPMOST));
  EXPECT_EQ(reader.DoubleWord(), static_cast<uint32_t>(DS_MODALFRAME | DS_3DLOOK | DS_SETFONT | WS_POPUP |
                                                       WS_VISIBLE | WS_CAPTION));
  EXPECT_EQ(reader.Word(), sizeof kControls / sizeof kControls[0]);
  const int frame[] = {0, 0, 330, 237};
  for (int value : frame) EXPECT_EQ(static_cast<int16_t>(reader.Word()), value);
  EXPECT_EQ(reader.Text(), "");  // no menu
  EXPECT_EQ(reader.Text(), "");  // the standard dialog class
  EXPECT_EQ(reader.Text(), "");  // the title is set at start
  EXPECT_EQ(reader.Word(), 8);   // points
  EXPECT_EQ(reader.Word(), 0);   // weight
  EXPECT_EQ(reader.Word(), 1 << 8);  // not italic; character set 1 (DEFAULT_CHARSET)
  EXPECT_EQ(reader.Text(), "MS Sans Serif");
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.id);
    reader.AlignToDoubleWord(base);
    EXPECT_EQ(reader.DoubleWord(), 0u);  // help id
    EXPECT_EQ(reader.DoubleWord(), 0u);  // extended style
    EXPECT_EQ(reader.DoubleWord(), row.style);
    const int place[] = {row.x, row.y, row.width, row.height};
    for (int value : place) EXPECT_EQ(static_cast<int16_t>(reader.Word()), value);
    EXPECT_EQ(static_cast<int32_t>(reader.DoubleWord()), row.id);
    EXPECT_EQ(ClassName(reader.Text()), row.window_class);
    EXPECT_EQ(reader.Text(), row.text);
    EXPECT_EQ(reader.Word(), 0);  // no creation data
    ASSERT_TRUE(reader.ok) << "template ends early";
  }
  EXPECT_EQ(reader.at, reader.end);
}

// Bitmap 1 and the same drawing for screens at 150 and 200 %.
TEST_F(ResourcesTest, PictureIs205By154In16ColoursAndDrawnAt150And200Percent) {
  const struct {
    int id;
    int width;
    int height;
  } pictures[] = {{1, 205, 154}, {2, 308, 231}, {3, 410, 308}};
  for (const auto& expected : pictures) {
    SCOPED_TRACE(testing::Message() << "bitmap " << expected.id);
    HBITMAP picture =
        static_cast<HBITMAP>(LoadImageA(stub_, MAKEINTRESOURCEA(expected.id), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(picture, nullptr);
    BITMAP info;
    GetObjectA(picture, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, expected.width);
    EXPECT_EQ(info.bmHeight, expected.height);
    DeleteObject(picture);
    std::string bytes = Resource(RT_BITMAP, MAKEINTRESOURCEA(expected.id));
    ASSERT_GE(bytes.size(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.biBitCount, 4);
    EXPECT_LE(header.biClrUsed, 16u);
  }
}

TEST_F(ResourcesTest, IconGroupHas16And32PixelsEachIn16And256Colours) {
  std::string bytes = Resource(RT_GROUP_ICON, MAKEINTRESOURCEA(1));
  ASSERT_GE(bytes.size(), 6u);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int count = data[4] | data[5] << 8;
  ASSERT_EQ(bytes.size(), 6u + 14u * count);
  std::vector<std::pair<int, int>> images;  // size, bits per pixel
  for (int i = 0; i < count; i++) {
    const unsigned char* entry = data + 6 + 14 * i;
    images.push_back({entry[0], entry[6] | entry[7] << 8});
  }
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<std::pair<int, int>>{{16, 4}, {16, 8}, {32, 4}, {32, 8}}));
}

// The start tag of the first element of that name at or behind from (up to
// its '>'), and where it ends; empty when there is none.
std::string StartTag(const std::string& xml, const std::string& name, size_t from = 0,
                     size_t* end = nullptr) {
  for (size_t at = xml.find("<" + name, from); at != std::string::npos;
       at = xml.find("<" + name, at + 1)) {
    const char next = at + 1 + name.size() < xml.size() ? xml[at + 1 + name.size()] : '\0';
    if (next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '>' && next != '/') continue;
    const size_t close = xml.find('>', at);
    if (close == std::string::npos) return "";
    if (end != nullptr) *end = close + 1;
    return xml.substr(at, close + 1 - at);
  }
  return "";
}

// An attribute's value in a start tag; "(none)" when the tag lacks it.
std::string Attribute(const std::string& tag, const std::string& name) {
  for (size_t at = tag.find(name + "=\""); at != std::string::npos; at = tag.find(name + "=\"", at + 1)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
    const size_t value = at + name.size() + 2;
    return tag.substr(value, tag.find('"', value) - value);
  }
  return "(none)";
}

// The part of the document from the element's start tag to its end tag.
std::string ElementText(const std::string& xml, const std::string& name) {
  size_t start_end = 0;
  const std::string start = StartTag(xml, name, 0, &start_end);
  if (start.empty()) return "";
  const size_t close = xml.find("</" + name + ">", start_end);
  if (close == std::string::npos) return "";
  return xml.substr(start_end - start.size(), close - (start_end - start.size()));
}

class ManifestTest : public ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    manifest_ = Resource(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));  // RT_MANIFEST
    ASSERT_FALSE(manifest_.empty());
  }
  std::string manifest_;
};

TEST_F(ManifestTest, BindsCommonControls6ForX86) {
  const std::string dependency = ElementText(manifest_, "dependency");
  const std::string identity = StartTag(dependency, "assemblyIdentity");
  EXPECT_EQ(Attribute(identity, "name"), "Microsoft.Windows.Common-Controls");
  EXPECT_EQ(Attribute(identity, "version"), "6.0.0.0");
  EXPECT_EQ(Attribute(identity, "processorArchitecture"), "x86");
  EXPECT_EQ(Attribute(identity, "publicKeyToken"), "6595b64144ccf1df");
}

// What UAC reads before the process starts. On Windows a caller without
// administrator rights starts such a program only through the consent
// prompt: CreateProcess fails with ERROR_ELEVATION_REQUIRED (740), and
// ShellExecute, as Explorer's double-click, asks. Wine has no UAC: every
// process there already holds a full administrator token (elevation type
// TokenElevationTypeFull), so the level changes nothing, the dialog driver
// starts setup with CreateProcess as before, and neither the prompt nor the
// refusal can be shown. Only the manifest itself is checked here.
TEST_F(ManifestTest, RequiresAdministratorWithoutUiAccess) {
  const std::string trust = ElementText(manifest_, "trustInfo");
  EXPECT_EQ(Attribute(StartTag(trust, "trustInfo"), "xmlns"), "urn:schemas-microsoft-com:asm.v3");
  size_t end = 0;
  const std::string level = StartTag(trust, "requestedExecutionLevel", 0, &end);
  EXPECT_EQ(Attribute(level, "level"), "requireAdministrator");
  EXPECT_EQ(Attribute(level, "uiAccess"), "false");
  EXPECT_EQ(StartTag(manifest_, "requestedExecutionLevel", manifest_.find(level) + 1), "")
      << "a second execution level";
}

// Per-monitor v2 where Windows has it (10 from 1703 on), else the system's
// scale: Windows reads the newer element where it knows it and the older one
// before. Wine lays every program out at its one scale, declared or not, so
// the blur of an undeclared program and the move between monitors rest on
// Microsoft's documentation; only the manifest itself is checked here.
TEST_F(ManifestTest, DeclaresPerMonitorV2AwarenessWithTheSystemScaleBefore) {
  std::string settings;
  for (size_t at = 0; settings.empty() && at != std::string::npos;) {
    size_t end = 0;
    const std::string tag = StartTag(manifest_, "application", at, &end);
    if (tag.empty()) break;
    if (Attribute(tag, "xmlns") == "urn:schemas-microsoft-com:asm.v3") {
      settings = ElementText(manifest_.substr(end - tag.size()), "windowsSettings");
    }
    at = end;
  }
  ASSERT_FALSE(settings.empty()) << "no windowsSettings in an asm.v3 application element";
  const std::string aware = ElementText(settings, "dpiAware");
  EXPECT_EQ(Attribute(StartTag(aware, "dpiAware"), "xmlns"), "http://schemas.microsoft.com/SMI/2005/WindowsSettings");
  EXPECT_EQ(aware.substr(aware.find('>') + 1, aware.rfind('<') - aware.find('>') - 1), "true");
  const std::string awareness = ElementText(settings, "dpiAwareness");
  EXPECT_EQ(Attribute(StartTag(awareness, "dpiAwareness"), "xmlns"),
            "http://schemas.microsoft.com/SMI/2016/WindowsSettings");
  EXPECT_EQ(awareness.substr(awareness.find('>') + 1, awareness.rfind('<') - awareness.find('>') - 1),
            "PerMonitorV2, System");
}

// Vista, 7, 8, 8.1 and 10/11: Windows applies the newest behaviour the
// program names and no compatibility shims or "might not have installed
// correctly" prompt.
TEST_F(ManifestTest, NamesVistaTo11AsSupported) {
  const std::string compatibility = ElementText(manifest_, "compatibility");
  EXPECT_EQ(Attribute(StartTag(compatibility, "compatibility"), "xmlns"),
            "urn:schemas-microsoft-com:compatibility.v1");
  const std::string application = ElementText(compatibility, "application");
  std::vector<std::string> ids;
  size_t from = 0;
  for (std::string tag = StartTag(application, "supportedOS", from, &from); !tag.empty();
       tag = StartTag(application, "supportedOS", from, &from)) {
    std::string id = Attribute(tag, "Id");
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
}

TEST_F(ResourcesTest, VersionInformationNamesTheProductAndItsVersion) {
  // VerQueryValueA converts the resource's UTF-16 texts in the block it is
  // given and keeps them behind the resource data, so it needs the block
  // GetFileVersionInfoA makes (room included), not a copy of the resource.
  ASSERT_FALSE(Resource(RT_VERSION, MAKEINTRESOURCEA(1)).empty());
  const DWORD size = GetFileVersionInfoSizeA(StubPath().c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(StubPath().c_str(), 0, size, block.data()));
  struct Entry {
    const char* name;
    const char* value;
  };
  const Entry entries[] = {{"ProductName", "QZ Polaxenor"}, {"ProductVersion", "3.85"}, {"FileVersion", "3.85"}};
  for (const Entry& entry : entries) {
    std::string query = std::string("\\StringFileInfo\\040904E4\\") + entry.name;
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), &value, &length)) << query;
    EXPECT_STREQ(static_cast<const char*>(value), entry.value);
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(3 << 16 | 85));
}

}  // namespace
