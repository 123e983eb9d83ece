/*
 * Tests the exchange history from the bottom up. Exchange builds a record from hex text, the frame
 * decoder view turns it into a tree with a request and an answer branch, and Fields flattens a
 * branch into one string to compare with a literal. The model tests then check columns, cap,
 * trimming, CSV and tab-separated text. The panel tests drive table, decoder and buttons together
 * by mouse and keyboard. A decoder test passes the view a pointer to a record that outlives it.
 */
#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "TFrameDecoderView.h"
#include "THistoryModel.h"
#include "THistoryPanel.h"
#include "hex_text.h"
#include "qt_boxes.h"
#include "qt_modal_steps.h"
#include "qt_widgets.h"
#include "temp_dir.h"
#include "terminal_error.h"

using namespace zterm;
using testing_support::Control;

namespace {

// Spaces between the bytes are part of the input here, and an empty string stands for nothing sent
// or nothing received.
Bytes H(const QString& hex) { return HexToStr(hex.toStdString()); }

// The fixed time, address, command and text let tests compare whole rows literally: QTime(14, 7,
// 9, 42) shows up as "14:07:09.042". The record's own address and command are set apart from the
// request bytes, so a test may change them without touching the frame.
TExchangeRecord Exchange(const QString& request, const QString& received, FrameRules rules = {}) {
  TExchangeRecord r;
  r.time = QTime(14, 7, 9, 42);
  r.address = 0x01;
  r.command = 0x10;
  r.commandText = "10 Версия";
  r.rules = rules;
  r.request = H(request);
  r.received = H(received);
  return r;
}

// A field as one line: name and bytes on the wire, the values where they
// differ from the wire, and the note in braces.
QString Describe(const QTreeWidgetItem* item) {
  QString line = item->text(0) + ' ' + item->text(1);
  // The wire text puts brackets round each stuffed pair, and they are dropped before comparing.
  // "12 34" equals its value and stays alone, while "[FF 01]" becomes "FF 01", differs from the
  // value "FE" and gives "[FF 01]=FE". The QString copy is there because remove() changes the
  // string it is called on.
  if (item->text(2) != QString(item->text(1)).remove('[').remove(']')) line += '=' + item->text(2);
  if (!item->text(3).isEmpty()) line += " {" + item->text(3) + '}';
  return line;
}

// Keeps the order of the children, so a comparison also fails when fields are right but swapped. A
// frame without children gives an empty string, which the "nothing received" row relies on.
QString Fields(const QTreeWidgetItem* frame) {
  QStringList lines;
  for (int i = 0; i < frame->childCount(); ++i) lines << Describe(frame->child(i));
  return lines.join(" | ");
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class ExchangeHistoryTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row holds the frame rules, both byte strings, then the fields and the verdict expected on
  // the answer branch. Stuffing replaces a byte that would clash with the frame marks: FF 00
  // stands for FF, FF 01 for FE and FF 02 for FD.
  void decoderShowsFieldsAndVerdicts_data() {
    QTest::addColumn<bool>("address");
    // The checksum mode by number, as the expected texts show: 0 has no checksum field, 1 is the
    // one-byte sum, 2 is CRC16 and 3 is FCS.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("network");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("verdict");

    const QString crcRequest = "FD 01 05 10 F8 CB FE";
    QTest::newRow("CRC16, data") << true << 2 << false << crcRequest << "FD 00 05 10 12 34 2E 1D FE"
                                 << "начало FD | адрес 00 | номер 05 | команда 10 | данные 12 34 | "
                                    "контрольная сумма (CRC16) 2E 1D {верна} | конец FE"
                                 << "00 - Команда выполнена успешно.";
    // 2A where the command would stand marks a status answer, so the next byte is read as the
    // status and not as data. The verdict then comes from that byte, 02.
    QTest::newRow("CRC16, status") << true << 2 << false << crcRequest << "FD 00 05 2A 02 8F 2C FE"
                                   << "начало FD | адрес 00 | номер 05 | признак статуса 2A | "
                                      "статус 02 | контрольная сумма (CRC16) 8F 2C {верна} | "
                                      "конец FE"
                                   << "02 - Получен сигнал NACK2 (неверная команда).";
    // The FF 01 on the wire is one data byte, FE. Taken unstuffed, that FE would end the frame too
    // early.
    QTest::newRow("CRC16, stuffed data byte")
        << true << 2 << false << crcRequest << "FD 00 05 10 FF 01 42 E8 FE"
        << "начало FD | адрес 00 | номер 05 | команда 10 | данные [FF 01]=FE {замена FF 01 → FE} | "
           "контрольная сумма (CRC16) 42 E8 {верна} | конец FE"
        << "00 - Команда выполнена успешно.";
    // The two checksum bytes of the first row in reverse order. This pins the byte order on the
    // wire, and the note must name the expected bytes in that same order.
    QTest::newRow("CRC16, swapped checksum")
        << true << 2 << false << crcRequest << "FD 00 05 10 12 34 1D 2E FE"
        << "начало FD | адрес 00 | номер 05 | команда 10 | данные 12 34 | "
           "контрольная сумма (CRC16) 1D 2E {неверна, ожидалась 2E 1D} | конец FE"
        << "F9 - Ошибка контрольной суммы при ответе.";
    // The checksum is right but the answer carries number 04 to a request numbered 05. The fields
    // decode as usual and only the verdict tells the mismatch, through code F7, which has no text
    // of its own.
    QTest::newRow("CRC16, sequence one less")
        << true << 2 << false << crcRequest << "FD 00 04 10 12 34 9A 6B FE"
        << "начало FD | адрес 00 | номер 04 | команда 10 | данные 12 34 | "
           "контрольная сумма (CRC16) 9A 6B {верна} | конец FE"
        << "Неизвестный код ответа \"F7\".";
    // The request comes back first and must be split off as one echo field. Its address byte is 01
    // while the answer's is 00, so the two frames differ.
    QTest::newRow("CRC16, echo before the answer")
        << true << 2 << false << crcRequest << crcRequest + " FD 00 05 10 12 34 2E 1D FE"
        << "эхо запроса FD 01 05 10 F8 CB FE | начало FD | адрес 00 | номер 05 | команда 10 | "
           "данные 12 34 | контрольная сумма (CRC16) 2E 1D {верна} | конец FE"
        << "00 - Команда выполнена успешно.";
    // A second FD before any FE starts the frame anew. The bytes 11 FD 00 05 before it join into a
    // single noise field.
    QTest::newRow("CRC16, noise and an abandoned start")
        << true << 2 << false << crcRequest << "11 FD 00 05 FD 00 05 10 12 34 2E 1D FE"
        << "шум 11 FD 00 05 | начало FD | адрес 00 | номер 05 | команда 10 | данные 12 34 | "
           "контрольная сумма (CRC16) 2E 1D {верна} | конец FE"
        << "00 - Команда выполнена успешно.";
    QTest::newRow("FCS, data") << true << 3 << false << "FD 01 05 10 29 F2 FE"
                               << "FD 00 05 10 12 34 33 F5 FE"
                               << "начало FD | адрес 00 | номер 05 | команда 10 | данные 12 34 | "
                                  "контрольная сумма (FCS) 33 F5 {верна} | конец FE"
                               << "00 - Команда выполнена успешно.";
    // Data holding both FF and FD, so each needs a pair of its own. The note lists both
    // replacements in wire order.
    QTest::newRow("FCS, two stuffed data bytes")
        << true << 3 << false << "FD 01 05 10 29 F2 FE"
        << "FD 00 05 10 FF 00 FF 02 1F F7 FE"
        << "начало FD | адрес 00 | номер 05 | команда 10 | данные [FF 00] [FF 02]=FF FD "
           "{замена FF 00 → FF, FF 02 → FD} | контрольная сумма (FCS) 1F F7 {верна} | конец FE"
        << "00 - Команда выполнена успешно.";
    QTest::newRow("FCS, no address, ACK") << false << 3 << false << "FD 05 10 7E 61 FE"
                                          << "FD 05 2A 55 1A 24 FE"
                                          << "начало FD | номер 05 | признак статуса 2A | "
                                             "статус 55 | контрольная сумма (FCS) 1A 24 {верна} | "
                                             "конец FE"
                                          << "55 - Получен сигнал ACK (подтверждение).";
    // The sum is 00 + 05 + 10 + E9 = FE, which equals the end mark and so goes out as FF 01. The
    // checksum must be unstuffed before it is compared, and the note carries both the verdict and
    // the replacement.
    QTest::newRow("Sum, stuffed checksum")
        << true << 1 << false << "FD 01 05 10 16 FE"
        << "FD 00 05 10 E9 FF 01 FE"
        << "начало FD | адрес 00 | номер 05 | команда 10 | данные E9 | "
           "контрольная сумма (Сумма) [FF 01]=FE {верна; замена FF 01 → FE} | конец FE"
        << "00 - Команда выполнена успешно.";
    QTest::newRow("none, no address, data") << false << 0 << false << "FD 05 10 FE"
                                            << "FD 05 10 33 FE"
                                            << "начало FD | номер 05 | команда 10 | данные 33 | "
                                               "конец FE"
                                            << "00 - Команда выполнена успешно.";
    // With no address, checksum or data the body is just 05 10, one byte less than in the row
    // above. The fields are still listed, but the verdict is FA, with a remark that the echo was
    // taken for the answer.
    QTest::newRow("none, no address, too short")
        << false << 0 << false << "FD 05 10 FE"
        << "FD 05 10 FE"
        << "начало FD | номер 05 | команда 10 | конец FE"
        << "FA - Ответ невозможно правильно интерпретировать.; за ответ принято эхо запроса";
    // Without an address the echo has nothing to tell it from an answer: 05 + 10 = 15 is a right
    // sum too. It is accepted with code 00, and the remark after the semicolon is the user's only
    // hint.
    QTest::newRow("Sum, no address, echo taken as the answer")
        << false << 1 << false << "FD 05 10 15 FE"
        << "FD 05 10 15 FE"
        << "начало FD | номер 05 | команда 10 | контрольная сумма (Сумма) 15 {верна} | конец FE"
        << "00 - Команда выполнена успешно.; за ответ принято эхо запроса";
    // An FD without an FE after it still shows what came, but as one undivided field, because the
    // checksum's place is unknown until the end is seen.
    QTest::newRow("answer that never ends") << true << 2 << false << crcRequest << "FD 00 05 10 12"
                                            << "начало FD | кадр без конца 00 05 10 12"
                                            << "кадр ответа не получен";
    // An FE with no FD before it closes nothing, so all three bytes are noise.
    QTest::newRow("noise alone") << true << 2 << false << crcRequest << "11 22 FE"
                                 << "шум 11 22 FE"
                                 << "кадр ответа не получен";
    QTest::newRow("nothing received") << true << 2 << false << crcRequest << ""
                                      << ""
                                      << "ничего не получено";
    // Both frames are whole, and the next row shows that the first one decodes with a right
    // checksum on its own. It becomes noise here only because a later frame follows and the
    // network rule is on.
    QTest::newRow("network takes the last frame")
        << true << 2 << true << crcRequest
        << "FD 00 05 10 00 00 E8 0E FE FD 00 05 10 12 34 2E 1D FE"
        << "шум FD 00 05 10 00 00 E8 0E FE | начало FD | адрес 00 | номер 05 | команда 10 | "
           "данные 12 34 | контрольная сумма (CRC16) 2E 1D {верна} | конец FE"
        << "00 - Команда выполнена успешно.";
    QTest::newRow("serial takes the first frame")
        << true << 2 << false << crcRequest << "FD 00 05 10 00 00 E8 0E FE"
        << "начало FD | адрес 00 | номер 05 | команда 10 | данные 00 00 | "
           "контрольная сумма (CRC16) E8 0E {верна} | конец FE"
        << "00 - Команда выполнена успешно.";
  }

  void decoderShowsFieldsAndVerdicts() {
    QFETCH(bool, address);
    QFETCH(int, mode);
    QFETCH(bool, network);
    QFETCH(QString, request);
    QFETCH(QString, received);
    QFETCH(QString, fields);
    QFETCH(QString, verdict);
    // The table column is an int, so the mode is cast: an int variable inside braces would be a
    // narrowing conversion to the unsigned field.
    const TExchangeRecord record =
        Exchange(request, received, FrameRules{address, static_cast<std::uint32_t>(mode), network});
    TFrameDecoderView view;
    view.Show(&record);
    // Checked before topLevelItem(1) is used, since a missing branch would give a null pointer.
    // Branch 0 is the request and branch 1 the answer.
    QCOMPARE(view.topLevelItemCount(), 2);
    const QTreeWidgetItem* answer = view.topLevelItem(1);
    QCOMPARE(answer->text(0), "Ответ: " + verdict);
    QCOMPARE(Fields(answer), fields);
  }

  void decoderTakesTheRequestApart_data() {
    QTest::addColumn<bool>("address");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("fields");
    QTest::newRow("CRC16") << true << 2 << "FD 01 05 10 F8 CB FE"
                           << "начало FD | адрес 01 | номер 05 | команда 10 | "
                              "контрольная сумма (CRC16) F8 CB {верна} | конец FE";
    // The sum runs over the unstuffed bytes: 01 + 07 + 20 + FF + FD = 224 in hex, and the low byte
    // 24 is sent.
    QTest::newRow("Sum, stuffed parameters")
        << true << 1 << "FD 01 07 20 FF 00 FF 02 24 FE"
        << "начало FD | адрес 01 | номер 07 | команда 20 | данные [FF 00] [FF 02]=FF FD "
           "{замена FF 00 → FF, FF 02 → FD} | контрольная сумма (Сумма) 24 {верна} | конец FE";
    QTest::newRow("none, no address") << false << 0 << "FD 05 10 FE"
                                      << "начало FD | номер 05 | команда 10 | конец FE";
    // The same frame read in the wrong mode: its own mode is what counts.
    QTest::newRow("CRC16 frame read as FCS")
        << true << 3 << "FD 01 05 10 F8 CB FE"
        << "начало FD | адрес 01 | номер 05 | команда 10 | "
           "контрольная сумма (FCS) F8 CB {неверна, ожидалась 29 F2} | конец FE";
  }

  void decoderTakesTheRequestApart() {
    QFETCH(bool, address);
    QFETCH(int, mode);
    QFETCH(QString, request);
    QFETCH(QString, fields);
    const TExchangeRecord record =
        Exchange(request, "", FrameRules{address, static_cast<std::uint32_t>(mode), false});
    TFrameDecoderView view;
    view.Show(&record);
    QCOMPARE(view.topLevelItem(0)->text(0), QString("Запрос"));
    QCOMPARE(Fields(view.topLevelItem(0)), fields);
  }

  void decoderColoursEachKindOfField() {
    // One noise byte, the echo, then an answer with its checksum bytes swapped: together they
    // produce every kind of field this test compares.
    const TExchangeRecord record = Exchange(
        "FD 01 05 10 F8 CB FE", "33 FD 01 05 10 F8 CB FE FD 00 05 10 12 34 1D 2E FE", {true, 2});
    TFrameDecoderView view;
    view.Show(&record);
    const QTreeWidgetItem* answer = view.topLevelItem(1);
    QMap<QString, QColor> colours;
    for (int i = 0; i < answer->childCount(); ++i) {
      const QTreeWidgetItem* field = answer->child(i);
      colours[field->text(0)] = field->background(0).color();
      // The colour must cover the row up to the note column, not just the name.
      QCOMPARE(field->background(3).color(), field->background(0).color());
    }
    // Nine different names mean no field is missing or overwrote another. This has to come before
    // the lookups below, because operator[] on a QMap would quietly insert an invalid colour for
    // an absent name.
    QCOMPARE(colours.size(), 9);
    QCOMPARE(colours["начало"], colours["конец"]);
    // Leaves out the end mark, which shares the start mark's colour by design.
    const QList<QColor> distinct = {colours["шум"],    colours["эхо запроса"],
                                    colours["начало"], colours["адрес"],
                                    colours["номер"],  colours["команда"],
                                    colours["данные"], colours["контрольная сумма (CRC16)"]};
    for (int i = 0; i < distinct.size(); ++i) {
      for (int j = i + 1; j < distinct.size(); ++j) QVERIFY(distinct[i] != distinct[j]);
    }
    // A wrong checksum's verdict stands out from the black of the rest.
    const QTreeWidgetItem* checksum = answer->child(answer->childCount() - 2);
    QCOMPARE(checksum->text(3), QString("неверна, ожидалась 2E 1D"));
    QVERIFY(checksum->foreground(3).color() != checksum->foreground(0).color());
  }

  void decoderShowsRequestNotSentAndEmpties() {
    TExchangeRecord record = Exchange("", "");
    TFrameDecoderView view;
    view.Show(&record);
    QCOMPARE(view.topLevelItem(0)->text(0), QString("Запрос: не отправлен"));
    QCOMPARE(view.topLevelItem(0)->childCount(), 0);
    // A null record is how the view is emptied: both branches go, unlike an empty record, which
    // keeps its request branch.
    view.Show(nullptr);
    QCOMPARE(view.topLevelItemCount(), 0);
  }

  void modelShowsAnExchangeInItsColumns() {
    THistoryModel model;
    TExchangeRecord record = Exchange("FD 01 05 20 02 A1 B2 FE", "FD 00 05 10 2A FE");
    record.address = 0xFC;
    record.command = 0x20;
    record.commandText = "20 Настройки";
    record.function = 0x02;
    record.functionText = "02 Запись";
    record.params = {0xAB, 0xCD};
    record.code = 0xF9;
    record.ms = 1234;
    // The same record is changed and added again below. The first row must keep its old values, so
    // the model may not depend on the caller's object after Add.
    model.Add(record);
    record.code = 0;
    record.answerData = {0x12, 0x34};
    record.ms = 7;
    // The layout the entry had then: its fields get a column of the table.
    record.answerFields = "n: u16be";
    model.Add(record);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 10);
    QStringList headers, first, second;
    for (int c = 0; c < model.columnCount(); ++c) {
      headers << model.headerData(c, Qt::Horizontal).toString();
      first << model.index(0, c).data().toString();
      second << model.index(1, c).data().toString();
    }
    QCOMPARE(headers, QStringList({"Время", "Адрес", "Команда", "Функция", "Результат", "Данные",
                                   "Время выполнения", "Параметры", "Поля", "Проверка"}));
    QCOMPARE(first, QStringList({"14:07:09.042", "FC", "20 Настройки", "02 Запись",
                                 "FA - Ответ невозможно правильно интерпретировать.", "Отсутствуют",
                                 "1,234 сек.", "AB CD", "", ""}));
    QCOMPARE(second.mid(4, 3),
             QStringList({"00 - Команда выполнена успешно.", "12 34", "7 мсек."}));
    // The layout reads the data 12 34 as one big-endian 16-bit number: 0x1234 = 4660.
    QCOMPARE(second[8], QString("n = 4660"));
    // The CSV keeps its columns, and adds one a field when asked.
    const QStringList csv = QString::fromUtf8(model.Csv()).split("\r\n");
    QVERIFY(csv[0].endsWith("Параметры,Причина,Запрос,Ответ,Проверка"));
    const QStringList withFields = QString::fromUtf8(model.Csv(true)).split("\r\n");
    QVERIFY(withFields[0].endsWith("Параметры,Причина,Запрос,Ответ,Проверка,n"));
    // The first record has no layout, so its cell in the added column n stays empty, and the row
    // ends in a comma.
    QVERIFY(withFields[1].endsWith(","));
    QVERIFY(withFields[2].endsWith(",4660"));
  }

  void modelKeepsTheNewestUpToItsCap() {
    THistoryModel model(3);
    // Addresses 1 to 5 go into a model that holds three, so the two oldest are dropped and rows 0
    // to 2 show 03, 04 and 05.
    for (int i = 0; i < 5; ++i) {
      TExchangeRecord record = Exchange("", "");
      record.address = static_cast<std::uint8_t>(i + 1);
      model.Add(record);
    }
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, 1).data().toString(), QString("03"));
    QCOMPARE(model.index(2, 1).data().toString(), QString("05"));
    QCOMPARE(THistoryModel::kDefaultCap, 10000);
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
  }

  void modelKeepsTheEndOfAFloodAndItStillDecodes() {
    THistoryModel model;
    const QString answer = "FD 00 05 10 12 34 2E 1D FE";
    QString flood;
    for (int i = 0; i < 5000; ++i) flood += "11 ";
    // 5000 noise bytes and then the 9-byte answer. Only the tail of the received bytes is kept,
    // and since the answer is at the end it survives the cut. receivedCut counts what was dropped
    // from the front.
    model.Add(Exchange("FD 01 05 10 F8 CB FE", flood + answer, {true, 2}));
    const TExchangeRecord& kept = model.Record(0);
    QCOMPARE(kept.received.size(), THistoryModel::kKeptReceived);
    QCOMPARE(kept.receivedCut, 5000 + 9 - THistoryModel::kKeptReceived);
    TFrameDecoderView view;
    view.Show(&kept);
    QCOMPARE(view.topLevelItem(1)->text(0),
             QString("Ответ: 00 - Команда выполнена успешно.; первые %1 байт полученного не "
                     "сохранены")
                 .arg(kept.receivedCut));
  }

  void exportWritesCsvAndCopyWritesTabs() {
    THistoryModel model;
    TExchangeRecord record = Exchange("FD 01 05 10 F8 CB FE", "");
    // A comma and quotes in one cell, and a line break in the reason below, are the cases where
    // CSV needs quoting. The cell is wrapped in quotes and the inner ones are doubled.
    record.commandText = "10 Версия, \"полная\"";
    record.code = 0xFE;
    record.reason = "Устройство /dev/ttyUSB0 не существует.\nАдаптер отключён?";
    model.Add(record);
    testing_support::TempDir dir;
    const QString path = QString::fromStdString(dir.File("history.csv"));
    model.ExportCsv(path);
    // With the byte-order mark a spreadsheet on Windows needs for UTF-8.
    const QString expected =
        "\uFEFFВремя,Адрес,Команда,Функция,Результат,Данные,Время "
        "выполнения,Параметры,Причина,Запрос,"
        "Ответ,Проверка\r\n"
        "14:07:09.042,01,\"10 Версия, \"\"полная\"\"\",,FE - Не удается открыть порт.,Отсутствуют,"
        "0 мсек.,,\"Устройство /dev/ttyUSB0 не существует.\nАдаптер отключён?\","
        "FD 01 05 10 F8 CB FE,,\r\n";
    QCOMPARE(QString::fromUtf8(
                 QByteArray::fromStdString(testing_support::ReadFile(dir.File("history.csv")))),
             expected);
    // The copied text has the columns of the CSV but no header and no quoting: cells are parted by
    // tabs, and the row ends in a bare \n.
    QCOMPARE(model.RowsText({0}),
             QString("14:07:09.042\t01\t10 Версия, \"полная\"\t\tFE - Не удается открыть порт.\t"
                     "Отсутствуют\t0 мсек.\t\tУстройство /dev/ttyUSB0 не существует.\nАдаптер "
                     "отключён?\tFD 01 05 10 F8 CB FE\t\t\n"));
    // The folder does not exist, so the file cannot be opened. The failure must arrive as a
    // TTerminalError with a text for the user, and a silent return fails the test.
    try {
      model.ExportCsv(QString::fromStdString(dir.File("no-such-folder/history.csv")));
      QFAIL("an export into a missing folder was taken as done");
    } catch (const TTerminalError& e) {
      QVERIFY2(QString::fromUtf8(e.what()).startsWith("Не удается записать историю обменов в файл"),
               e.what());
    }
  }

  // Tab leaves the table for its buttons and back out, the arrows move
  // within it; Ctrl+R resends.
  void theKeyboardReachesEveryActionOfTheHistory() {
    THistoryPanel panel;
    // One more widget that takes the focus, so Tab has somewhere to go outside the table and its
    // buttons.
    auto* before = new QLineEdit(&panel);
    panel.layout()->addWidget(before);
    panel.show();
    // focusWidget() is null while no window of the application is active, and the key clicks below
    // would then have no target.
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    for (int i = 1; i <= 3; ++i) panel.Add(Exchange("FD 01 05 10 F8 CB FE", ""));
    auto* table = Control<QTableView>(&panel, "tvHistory");
    table->setFocus();
    // Each added exchange moves the selection to the newest, row 2, so one step up lands on row 1.
    QTest::keyClick(table, Qt::Key_Up);
    QCOMPARE(table->currentIndex().row(), 1);
    QStringList reached;
    // Eight presses leave room for other stops besides the four buttons. Only whether each button
    // is reached is checked, not the order.
    for (int i = 0; i < 8; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached << QApplication::focusWidget()->objectName();
    }
    for (const char* name :
         {"btnHistoryCopy", "btnHistoryResend", "btnHistoryExport", "btnHistoryClear"}) {
      QVERIFY2(reached.contains(name), qPrintable(reached.join(' ')));
    }
    std::optional<TExchangeRecord> resent;
    panel.OnResend = [&](const TExchangeRecord& r) { resent = r; };
    table->setFocus();
    QTest::keyClick(table, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(resent.has_value());
  }

  void panelFollowsTheNewestCopiesResendsExportsAndClears() {
    THistoryPanel panel;
    panel.show();
    auto* table = Control<QTableView>(&panel, "tvHistory");
    auto* decoder = Control<QTreeWidget>(&panel, "tvDecoder");
    auto* resend = Control<QPushButton>(&panel, "btnHistoryResend");
    QVERIFY(!resend->isEnabled());
    QVERIFY(!Control<QPushButton>(&panel, "btnHistoryClear")->isEnabled());

    for (int i = 1; i <= 3; ++i) {
      TExchangeRecord record =
          Exchange("FD 01 05 10 F8 CB FE", "FD 00 05 10 12 34 2E 1D FE", {true, 2});
      // Different addresses in the records let the resend check below tell row 0 from rows 1 and
      // 2. The request bytes are the same in all three.
      record.address = static_cast<std::uint8_t>(i);
      panel.Add(record);
    }
    // The decoder followed each new exchange.
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(table->selectionModel()->selectedRows().front().row(), 2);
    QCOMPARE(decoder->topLevelItemCount(), 2);

    // Reading an older one, a new exchange leaves the selection be.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(panel.Model().index(0, 1)).center());
    QCOMPARE(table->selectionModel()->selectedRows().front().row(), 0);
    panel.Add(Exchange("", ""));
    QCOMPARE(table->selectionModel()->selectedRows().front().row(), 0);
    // The new exchange has an empty request without fields, so finding the address byte 01 here
    // shows that the decoder still displays the older one.
    QCOMPARE(decoder->topLevelItem(0)->child(1)->text(1), QString("01"));

    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), panel.Model().RowsText({0}));

    std::optional<TExchangeRecord> resent;
    panel.OnResend = [&](const TExchangeRecord& r) { resent = r; };
    QTest::mouseClick(resend, Qt::LeftButton);
    QVERIFY(resent.has_value());
    QCOMPARE(resent->address, 0x01);

    testing_support::TempDir dir;
    const QString path = QString::fromStdString(dir.File("saved"));
    // The click opens a modal dialog and does not return until it is closed, so the answer is
    // handed over together with the action.
    testing_support::Answering(
        [&] {
          QTest::mouseClick(Control<QPushButton>(&panel, "btnHistoryExport"), Qt::LeftButton);
        },
        {testing_support::FileNamed(path)});
    // The default suffix is added to a name typed without one.
    QCOMPARE(QByteArray::fromStdString(testing_support::ReadFile(dir.File("saved.csv"))),
             panel.Model().Csv());

    // Clearing asks first: No keeps every row, Yes clears them.
    for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
      QStringList asked;
      // Set before the click, because the click blocks in the box's own event loop, and that loop
      // fires the timer. The references it captures stay valid, as the click returns within the
      // same pass.
      QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        asked << box->text();
        QTest::mouseClick(box->button(button), Qt::LeftButton);
      });
      QTest::mouseClick(Control<QPushButton>(&panel, "btnHistoryClear"), Qt::LeftButton);
      QCOMPARE(asked, QStringList{"Очистить историю: 4 обмен(ов)? Вернуть их будет нельзя."});
      QCOMPARE(panel.Model().rowCount(), button == QMessageBox::No ? 4 : 0);
    }
    // Clearing also has to empty the decoder and disable the resend button, or they would go on
    // offering a record that is gone.
    QCOMPARE(decoder->topLevelItemCount(), 0);
    QVERIFY(!resend->isEnabled());
  }
};

// Supplies main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ExchangeHistoryTest)
#include "exchange_history_test.moc"
