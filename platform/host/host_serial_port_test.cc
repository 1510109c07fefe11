// The termios serial port on pseudo-terminals: the test holds the master side, as the modem
// would; closing it is a lost line. Parity is never checked here, a pty does not keep it.
#include "platform/host/host_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tks {
namespace {

TEST(PortOpenText, SpeedAndFraming) {
  EXPECT_EQ(parse_port_open_text("COM2: 1200,N,8,1"), (SerialSettings{2, 1200, 'N', 8, 1}));
  EXPECT_EQ(parse_port_open_text(" com1:2400, e ,7,2 "), (SerialSettings{1, 2400, 'E', 7, 2}));
  EXPECT_EQ(parse_port_open_text("COM1: 9600"), (SerialSettings{1, 9600, 'N', 8, 1}));
}

TEST(PortOpenText, WhatCannotBeUsedIsABadName) {
  for (const char* text : {"", "COM3: 1200,N,8,1", "COM2 1200,N,8,1", "LPT1: 1200", "COM2:", "COM2: ,N,8,1",
                           "COM2: 1201,N,8,1", "COM2: 12OO,N,8,1", "COM2: -1200,N,8,1", "COM2: 1200,X,8,1",
                           "COM2: 1200,N,9,1", "COM2: 1200,N,8,3", "COM2: 1200,N,8,1,RS", "COM2: 99999999999"}) {
    try {
      parse_port_open_text(text);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const SerialError& e) {
      EXPECT_EQ(e.number(), kErrorBadSerialName) << text;
    }
  }
}

int open_error(const char* device) {
  setenv("TKS_COM1", device, 1);
  try {
    open_host_serial_port("COM1: 1200,N,8,1");
  } catch (const SerialError& e) {
    return e.number();
  }
  return 0;
}

TEST(SerialPort, DevicesThatAreMissingOrNoSerialLineAreUnavailable) {
  EXPECT_EQ(open_error("/nonexistent/ttyS9"), kErrorDeviceUnavailable);
  EXPECT_EQ(open_error("/dev/null"), kErrorDeviceUnavailable);
}

TEST(SerialPort, DevicePathsFromTheEnvironment) {
  unsetenv("TKS_COM1");
  unsetenv("TKS_COM2");
  EXPECT_EQ(serial_device_path(1), "/dev/ttyS0");
  EXPECT_EQ(serial_device_path(2), "/dev/ttyS1");
  setenv("TKS_COM2", "/tmp/modem", 1);
  EXPECT_EQ(serial_device_path(2), "/tmp/modem");
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_path_ = ptsname(master_);
    setenv("TKS_COM2", slave_path_.c_str(), 1);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  std::string read_master(size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buffer[256];
      const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  std::string read_port(SerialPort& port, size_t count) {
    std::string got;
    while (got.size() < count && port.wait_for_input(2.0)) {
      while (port.waiting() > 0 && got.size() < count) got += port.read_one();
    }
    return got;
  }

  int master_ = -1;
  std::string slave_path_;
};

TEST_F(PtyTest, RawEightBitLineAtTheRequestedSpeedWithoutHandshake) {
  std::unique_ptr<SerialPort> port = open_host_serial_port("COM2: 2400,N,8,1");
  // The line is in exclusive use; Linux answers for the slave's settings on the master.
  termios t{};
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(cfgetispeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & HUPCL);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_iflag & (IXON | ICRNL | ISTRIP));
  EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST_F(PtyTest, BytesPassUnchangedBothWays) {
  std::unique_ptr<SerialPort> port = open_host_serial_port("COM2: 1200,N,8,1");
  port->write("ATZX3\r");
  EXPECT_EQ(read_master(6), "ATZX3\r");

  const std::string sent("OK\r\n\0\xff*#\x7f\x1b", 10);
  ASSERT_EQ(write(master_, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  EXPECT_EQ(read_port(*port, sent.size()), sent);
  EXPECT_EQ(port->waiting(), 0u);
}

TEST_F(PtyTest, WaitingForInputWithoutAnyReturnsAfterItsTime) {
  std::unique_ptr<SerialPort> port = open_host_serial_port("COM2: 1200,N,8,1");
  EXPECT_FALSE(port->wait_for_input(0.05));
  EXPECT_EQ(port->waiting(), 0u);
  ASSERT_EQ(write(master_, "x", 1), 1);
  EXPECT_TRUE(port->wait_for_input(2.0));
  EXPECT_EQ(port->waiting(), 1u);
}

TEST_F(PtyTest, ClosingTheFarEndIsALostLine) {
  std::unique_ptr<SerialPort> port = open_host_serial_port("COM2: 1200,N,8,1");
  close(master_);
  master_ = -1;
  EXPECT_TRUE(port->wait_for_input(2.0));
  try {
    port->waiting();
    FAIL() << "a lost line was not noticed";
  } catch (const SerialError& e) {
    EXPECT_EQ(e.number(), kErrorDeviceIo);
  }
  try {
    port->write("%\r");
    FAIL() << "writing to a lost line was not noticed";
  } catch (const SerialError& e) {
    EXPECT_EQ(e.number(), kErrorDeviceIo);
  }
}

TEST_F(PtyTest, CloseHangsUpAndTheLineCanBeOpenedAgain) {
  std::unique_ptr<SerialPort> port = open_host_serial_port("COM2: 1200,N,8,1");
  pollfd p{master_, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);  // a caller is on the line
  port->write("%\r");
  port->close();
  EXPECT_EQ(read_master(2), "%\r");  // what was written went out before the hang-up
  p.revents = 0;
  EXPECT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  port->close();  // twice is harmless
  // The exclusive use ended with the call.
  std::unique_ptr<SerialPort> again = open_host_serial_port("COM2: 1200,N,8,1");
  again->write("AT\r");
  EXPECT_EQ(read_master(3), "AT\r");
}

TEST_F(PtyTest, WhileTheLineIsInUseNobodyElseOpensIt) {
  std::unique_ptr<SerialPort> port = open_host_serial_port("COM2: 1200,N,8,1");
  if (geteuid() == 0) GTEST_SKIP() << "the exclusive mark does not keep root out";
  try {
    open_host_serial_port("COM2: 1200,N,8,1");
    FAIL() << "a second open succeeded";
  } catch (const SerialError& e) {
    EXPECT_EQ(e.number(), kErrorDeviceUnavailable);
  }
}

}  // namespace
}  // namespace tks
