#!/usr/bin/env python3
"""Writes the binary files of the sample product in examples/product, deterministically.

The sample product stands in for the real QZ Polaxenor payload when the maker's tools are
tried out: its executables and help files must look like what an installer carries (machine
code with its tables and strings, help topics in several languages, measurement data) so that
the compressor sees realistic statistics, yet none of them is a real program. The "executables"
are PE-shaped placeholders: a DOS header whose stub says what the file is, a PE header with
machine type 0 (which Windows refuses to load) and sections filled with instruction-like
patterns, string tables and resources. The help files carry the real magic numbers of their
formats followed by topic text; no help viewer could open them.

The same script always writes the same bytes (its own pseudo-random generator, no clock, no
locale), so the committed files can be regenerated and compared:

    scripts/make-sample-binaries.py [PRODUCT_DIR]      (default: examples/product)

The text files of the product (readme, release notes, settings, samples) are written by hand
and are not touched here.
"""

import os
import struct
import sys

# ---- deterministic randomness --------------------------------------------------------------


class Xorshift:
    """A 32-bit xorshift generator: Python's own generators may change between versions."""

    def __init__(self, seed):
        self.state = (seed & 0xFFFFFFFF) or 0x9E3779B9

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def below(self, limit):
        return self.next() % limit

    def pick(self, items):
        return items[self.below(len(items))]


# ---- PE-shaped placeholders ----------------------------------------------------------------

# Win32 names a program of this kind imports; only names, kept as its import table would.
kImportNames = {
    "KERNEL32.dll": [
        "CreateFileA", "ReadFile", "WriteFile", "CloseHandle", "GetFileAttributesA",
        "SetFileAttributesA", "CreateDirectoryA", "DeleteFileA", "FindFirstFileA",
        "FindNextFileA", "FindClose", "GetModuleFileNameA", "GetWindowsDirectoryA",
        "GetSystemDefaultLangID", "GetPrivateProfileStringA", "WritePrivateProfileStringA",
        "GlobalAlloc", "GlobalFree", "HeapAlloc", "HeapFree", "GetProcessHeap",
        "SetFilePointer", "GetLastError", "MultiByteToWideChar", "GetTickCount", "ExitProcess",
    ],
    "USER32.dll": [
        "DialogBoxParamA", "EndDialog", "GetDlgItem", "SetDlgItemTextA", "GetDlgItemTextA",
        "SendMessageA", "MessageBoxA", "LoadCursorA", "SetCursor", "ShowWindow",
        "FindWindowA", "GetWindowRect", "MoveWindow", "InvalidateRect", "BeginPaint", "EndPaint",
        "CheckDlgButton", "IsDlgButtonChecked", "LoadIconA", "DefWindowProcA",
    ],
    "GDI32.dll": [
        "CreateFontIndirectA", "SelectObject", "DeleteObject", "TextOutA", "SetBkMode",
        "SetTextColor", "GetDeviceCaps", "BitBlt", "CreateCompatibleDC", "DeleteDC",
        "MoveToEx", "LineTo", "CreatePen", "Polyline",
    ],
    "ADVAPI32.dll": [
        "RegOpenKeyExA", "RegQueryValueExA", "RegSetValueExA", "RegCreateKeyExA", "RegCloseKey",
        "RegDeleteKeyA",
    ],
    "COMDLG32.dll": ["GetOpenFileNameA", "GetSaveFileNameA", "PrintDlgA"],
}

# Instruction templates of 32-bit x86 code as a compiler of the time emits them; 'b' is a
# random byte operand, 'd' a random 32-bit operand, 'n' a small negative frame offset.
kInstructionTemplates = [
    "8B45n", "8B4Dn", "8B55n", "8945n", "894Dn", "8D45n", "8D4Dn", "FF75n",
    "50", "51", "52", "53", "56", "57", "5E", "5F", "5B",
    "33C0", "85C0", "85F6", "3BC3", "8BF0", "8BF8", "8BCE", "8BD0",
    "6A00", "6A01", "6Ab", "68d", "E8d", "E8d", "E8d", "FF15d",
    "7405", "750b", "74b", "EBb", "0F84d", "0F85d",
    "83C4b", "83F8b", "83E8b", "C745nd", "A1d", "A3d", "B8d", "B9d",
    "8B0485d", "8B048Dd", "0FB6C0", "0FB745n", "D1E0", "C1E0b", "03C1", "2BC2",
]


def ExpandTemplate(template, random):
    out = bytearray()
    position = 0
    while position < len(template):
        symbol = template[position]
        if symbol == "b":
            out.append(random.below(256))
            position += 1
        elif symbol == "n":
            out.append(0x100 - 4 * (1 + random.below(24)))
            position += 1
        elif symbol == "d":
            # Addresses cluster in the image, as real absolute operands do.
            out += struct.pack("<I", 0x00401000 + 4 * random.below(0x6000))
            position += 1
        else:
            out.append(int(template[position:position + 2], 16))
            position += 2
    return bytes(out)


def MakeCodeSection(size, random):
    code = bytearray()
    while len(code) < size:
        # Prologue, a body of typical instructions, epilogue, padding to 16 as compilers align.
        code += bytes.fromhex("558BEC83EC") + bytes([4 * (1 + random.below(32))])
        code += bytes.fromhex("535657")
        for _ in range(8 + random.below(60)):
            code += ExpandTemplate(random.pick(kInstructionTemplates), random)
        code += bytes.fromhex("5F5E5B8BE55D")
        code += bytes.fromhex("C3") if random.below(3) else bytes([0xC2, 4 * random.below(5), 0])
        while len(code) % 16:
            code.append(0xCC)
    return bytes(code[:size])


def MakeStringSection(strings, size, random):
    data = bytearray()
    for library, names in kImportNames.items():
        for name in names:
            data += struct.pack("<H", random.below(600)) + name.encode("ascii") + b"\0"
            if len(data) % 2:
                data.append(0)
        data += library.encode("ascii") + b"\0\0"
    while len(data) < size:
        for text in strings:
            data += text.encode("cp1252") + b"\0"
            while len(data) % 4:
                data.append(0)
        # Tables of pointers into the image, as jump tables and vtables are.
        for _ in range(64):
            data += struct.pack("<I", 0x00401000 + 16 * random.below(0x3000))
    return bytes(data[:size])


def MakeDataSection(size, random):
    data = bytearray(size)
    # Mostly zero, with a few initialised tables of small numbers and doubles.
    for start in range(0, size, 4096):
        for index in range(start, min(start + 256, size) - 8, 8):
            data[index:index + 8] = struct.pack("<d", (random.below(20000) - 10000) / 64.0)
    return bytes(data)


def MakeResourceSection(strings, size, random):
    data = bytearray()
    # A small picture: a diagonal gradient in 8-bit palette indices, as the about box shows.
    for row in range(96):
        data += bytes(((row + column) // 3) & 0xFF for column in range(128))
    while len(data) < size:
        for text in strings:
            encoded = text.encode("utf-16-le")
            data += struct.pack("<H", len(text)) + encoded
        data += bytes(random.below(4) for _ in range(64))
    return bytes(data[:size])


def Align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def MakePeShapedFile(name, strings, section_sizes, seed):
    random = Xorshift(seed)
    file_alignment = 0x200
    stub_text = "%s: QZ Polaxenor sample file, not a program.\r\n$" % name
    dos_header = bytearray(0x80)
    dos_header[0:2] = b"MZ"
    struct.pack_into("<H", dos_header, 0x18, 0x40)
    struct.pack_into("<I", dos_header, 0x3C, 0x80)
    stub = stub_text.encode("ascii")
    assert len(stub) <= 0x40, "the DOS stub text must fit between the header and the PE header"
    dos_header[0x40:0x40 + len(stub)] = stub

    makers = {
        ".text": lambda size: MakeCodeSection(size, random),
        ".rdata": lambda size: MakeStringSection(strings, size, random),
        ".data": lambda size: MakeDataSection(size, random),
        ".rsrc": lambda size: MakeResourceSection(strings, size, random),
    }
    headers_size = Align(0x80 + 4 + 20 + 224 + 40 * len(section_sizes), file_alignment)
    sections = []
    file_offset = headers_size
    virtual_address = 0x1000
    for section_name, size in section_sizes:
        raw = makers[section_name](size)
        raw_size = Align(len(raw), file_alignment)
        sections.append((section_name, raw, raw_size, file_offset, virtual_address))
        file_offset += raw_size
        virtual_address += Align(len(raw), 0x1000)

    pe = bytearray(b"PE\0\0")
    # Machine 0 (unknown) and no "executable image" characteristic: nothing will load this.
    pe += struct.pack("<HHIIIHH", 0, len(sections), 0x4039E6C0, 0, 0, 224, 0x0102)
    optional = bytearray(224)
    struct.pack_into("<HBB", optional, 0, 0x10B, 6, 0)
    struct.pack_into("<I", optional, 28, 0x00400000)
    struct.pack_into("<II", optional, 32, 0x1000, file_alignment)
    struct.pack_into("<I", optional, 56, virtual_address)
    struct.pack_into("<I", optional, 60, headers_size)
    struct.pack_into("<H", optional, 68, 2)
    pe += optional
    for section_name, raw, raw_size, offset, address in sections:
        pe += struct.pack("<8sIIIIIIHHI", section_name.encode("ascii"), len(raw), address,
                          raw_size, offset, 0, 0, 0, 0, 0x40000040)
    image = bytearray(dos_header + pe)
    image += bytes(headers_size - len(image))
    for section_name, raw, raw_size, offset, address in sections:
        image += raw + bytes(raw_size - len(raw))
    return bytes(image)


kMainProgramStrings = [
    "QZ Polaxenor", "Polaxenor 3.85", "Software\\QZPolaxenor", "QZPX.INI", "Language",
    "Messreihe laden", "Load measurement series", "Auswertung", "Evaluation",
    "Polarisationsgrad", "Degree of polarisation", "Drehwinkel [Grad]", "Rotation angle [deg]",
    "Die Datei %s kann nicht gelesen werden.", "The file %s cannot be read.",
    "Kalibrierung abgeschlossen.", "Calibration finished.", "Stokes-Parameter S0..S3",
    "Stokes parameters S0..S3", "Export nach CSV", "Export to CSV", "POLAPAK.SET",
    "Messkopf nicht gefunden (COM%d).", "Sensor head not found (COM%d).",
    "%.3f mrad", "%6.2f %%", "Wellenlaenge %d nm", "Wavelength %d nm",
    "Drucken...", "Print...", "Speichern unter...", "Save as...", "Beenden", "Exit",
]

kUninstallerStrings = [
    "QZ Polaxenor", "UnInst", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "QZ Polaxenor wirklich entfernen?", "Remove QZ Polaxenor?",
    "QZ Polaxenor wurde entfernt.", "QZ Polaxenor has been removed.",
    "Einige Dateien konnten nicht entfernt werden.", "Some files could not be removed.",
    "Polaxenor", "QZ Polaxenor.lnk", "Software\\QZPolaxenor",
]

# ---- help files ------------------------------------------------------------------------------

# The topics of the product's help, per language: (title, body). Written for this sample.
kHelpTopics = {
    "DE": [
        ("Überblick", "QZ Polaxenor wertet Messreihen von Polarimetern aus. Das Programm liest "
         "die Rohdaten des Messkopfs, berechnet Polarisationsgrad, Drehwinkel und die "
         "Stokes-Parameter und stellt sie als Tabelle und als Diagramm dar."),
        ("Messreihe laden", "Wählen Sie im Menü Datei den Befehl Messreihe laden. QZ Polaxenor "
         "liest Dateien im Format PXP und CSV. Spalten ohne Überschrift werden übersprungen."),
        ("Kalibrierung", "Vor der ersten Messung ist der Messkopf zu kalibrieren. Legen Sie die "
         "Referenzprobe ein und drücken Sie Kalibrieren. Die Werte werden in POLAPAK.SET "
         "gespeichert und bei einem Update nicht überschrieben."),
        ("Auswertung", "Die Auswertung mittelt jeweils zehn Messpunkte und gibt die "
         "Standardabweichung mit aus. Ausreißer über drei Sigma werden markiert."),
        ("Export", "Ergebnisse lassen sich als CSV-Datei mit Semikolon als Trennzeichen "
         "exportieren, passend für die deutsche Tabellenkalkulation."),
        ("Fehlersuche", "Meldet das Programm, dass der Messkopf nicht gefunden wurde, prüfen Sie "
         "das Kabel und die Einstellung der seriellen Schnittstelle unter Optionen."),
    ],
    "US": [
        ("Overview", "QZ Polaxenor evaluates measurement series taken with polarimeters. It "
         "reads the sensor head's raw data, computes the degree of polarisation, the rotation "
         "angle and the Stokes parameters, and shows them as a table and as a chart."),
        ("Loading a series", "Choose Load measurement series from the File menu. QZ Polaxenor "
         "reads PXP and CSV files. Columns without a heading are skipped."),
        ("Calibration", "Calibrate the sensor head before the first measurement. Insert the "
         "reference sample and press Calibrate. The values are kept in POLAPAK.SET and survive "
         "an update of the program."),
        ("Evaluation", "The evaluation averages every ten points and reports the standard "
         "deviation with them. Outliers beyond three sigma are marked."),
        ("Export", "Results can be exported as CSV files with a comma as separator."),
        ("Troubleshooting", "If the program reports that the sensor head cannot be found, check "
         "the cable and the serial port setting under Options."),
    ],
    "FR": [
        ("Présentation", "QZ Polaxenor exploite les séries de mesures des polarimètres. Le "
         "programme lit les données brutes de la tête de mesure et calcule le degré de "
         "polarisation, l'angle de rotation et les paramètres de Stokes."),
        ("Charger une série", "Choisissez Charger une série dans le menu Fichier. Les formats "
         "PXP et CSV sont acceptés."),
        ("Étalonnage", "Étalonnez la tête de mesure avant la première mesure. Les valeurs sont "
         "conservées dans POLAPAK.SET lors d'une mise à jour."),
        ("Exploitation", "L'exploitation fait la moyenne de dix points et indique l'écart type."),
        ("Dépannage", "Si la tête de mesure est introuvable, vérifiez le câble et le port série "
         "dans Options."),
    ],
    "IT": [
        ("Panoramica", "QZ Polaxenor elabora le serie di misure dei polarimetri. Il programma "
         "legge i dati grezzi della testa di misura e calcola il grado di polarizzazione, "
         "l'angolo di rotazione e i parametri di Stokes."),
        ("Caricare una serie", "Scegliere Carica serie dal menu File. Sono accettati i formati "
         "PXP e CSV."),
        ("Calibrazione", "Calibrare la testa di misura prima della prima misura. I valori sono "
         "conservati in POLAPAK.SET durante un aggiornamento."),
        ("Elaborazione", "L'elaborazione calcola la media di dieci punti e la deviazione "
         "standard."),
        ("Risoluzione dei problemi", "Se la testa di misura non viene trovata, controllare il "
         "cavo e la porta seriale in Opzioni."),
    ],
    "LT": [
        ("Apžvalga", "QZ Polaxenor apdoroja poliarimetrų matavimų serijas: skaičiuoja "
         "poliarizacijos laipsnį, sukimo kampą ir Stokso parametrus."),
        ("Serijos įkėlimas", "Meniu Failas pasirinkite Įkelti seriją. Palaikomi PXP ir CSV "
         "formatai."),
        ("Kalibravimas", "Prieš pirmąjį matavimą sukalibruokite matavimo galvutę. Reikšmės "
         "saugomos faile POLAPAK.SET ir atnaujinant neperrašomos."),
        ("Gedimų šalinimas", "Jei matavimo galvutė nerandama, patikrinkite kabelį ir nuoseklųjį "
         "prievadą skiltyje Parinktys."),
    ],
}


def MakeWinHelpShapedFile(language, seed):
    """WinHelp's magic and a topic area; the text is in the language's ANSI code page."""
    random = Xorshift(seed)
    encoding = "cp1257" if language == "LT" else "cp1252"
    topics = bytearray()
    for round_index in range(6):
        for number, (title, body) in enumerate(kHelpTopics[language]):
            record = ("\x01%s (%d.%d)\x02%s\x03" % (title, round_index + 1, number + 1, body))
            encoded = record.encode(encoding)
            topics += struct.pack("<IIH", len(encoded), 0x1000 + number, random.below(0x8000))
            topics += encoded
            # Keyword and context hash tables between topics.
            for _ in range(24):
                topics += struct.pack("<IH", random.next(), number)
    header = struct.pack("<IIII", 0x00035F3F, 16, 0xFFFFFFFF, 16 + len(topics))
    return header + bytes(topics)


def MakeCompiledHtmlShapedFile(language, seed):
    """The compiled-HTML magic and a plain directory of pages; the pages are UTF-8 HTML."""
    random = Xorshift(seed)
    pages = bytearray()
    for number, (title, body) in enumerate(kHelpTopics[language]):
        page = ("<html><head><title>%s</title></head><body><h1>%s</h1><p>%s</p>"
                "<p><a href=\"topic%02d.htm\">&gt;&gt;</a></p></body></html>\n"
                % (title, title, body, number + 1)).encode("utf-8")
        pages += page * 8
    directory = bytearray()
    for number in range(len(kHelpTopics[language])):
        name = ("/topic%02d.htm" % (number + 1)).encode("ascii")
        directory += bytes([len(name)]) + name + struct.pack("<II", random.below(len(pages)), 0)
    header = b"ITSF" + struct.pack("<IIII", 3, 96, 1, 0x0427) + bytes(76)
    return header + bytes(directory) + bytes(pages)


# ---- measurement data ------------------------------------------------------------------------


def MakeMeasurementSeries(points, wavelength, seed):
    """Semicolon-separated values with a German header, as the product exports them."""
    random = Xorshift(seed)
    lines = ["Zeit [s];Winkel [Grad];Intensitaet [mV];Polarisationsgrad [%]"]
    angle = 0.0
    for index in range(points):
        angle = (angle + 0.25) % 180.0
        noise = (random.below(2001) - 1000) / 10000.0
        intensity = 500.0 + 400.0 * ((angle - 90.0) / 90.0) ** 2 + noise * 20
        degree = 97.5 + noise
        lines.append(("%.2f;%.2f;%.1f;%.2f" % (index * 0.05, angle, intensity, degree))
                     .replace(".", ","))
    lines.append("# Wellenlaenge %d nm" % wavelength)
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def Main():
    product_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "examples", "product")
    files = {
        "QZPX.EXE": MakePeShapedFile("QZPX.EXE", kMainProgramStrings,
                                     [(".text", 229376), (".rdata", 36864), (".data", 16384),
                                      (".rsrc", 40960)], 3851),
        "UnInst.exe": MakePeShapedFile("UnInst.exe", kUninstallerStrings,
                                       [(".text", 24576), (".rdata", 6144), (".data", 4096),
                                        (".rsrc", 8192)], 3852),
        "QZPX_DE.HLP": MakeWinHelpShapedFile("DE", 4901),
        "QZPX_US.HLP": MakeWinHelpShapedFile("US", 4902),
        "QZPX_FR.HLP": MakeWinHelpShapedFile("FR", 4903),
        "QZPX_IT.HLP": MakeWinHelpShapedFile("IT", 4904),
        "QZPX_LT.chm": MakeCompiledHtmlShapedFile("LT", 4905),
        os.path.join("samples", "data", "Messreihe_633nm.csv"):
            MakeMeasurementSeries(2400, 633, 5101),
        os.path.join("samples", "data", "Messreihe_532nm.csv"):
            MakeMeasurementSeries(1200, 532, 5102),
    }
    for name, content in sorted(files.items()):
        path = os.path.join(product_dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(content)
        print("%8d  %s" % (len(content), name))


if __name__ == "__main__":
    Main()
