#!/usr/bin/perl
# Prints the processor time (user and system, in seconds) that the kernel
# counts for the setup program's process in one Wine prefix, from its start
# until it ends: the program named Tavrin-Setup.exe whose environment names
# that prefix is looked for every 10 ms, then its /proc/<pid>/stat is read
# every 10 ms until it is gone; the last reading is printed. Wine's own
# answer for another process's times does not match the kernel's.
#   setup-cpu.pl PREFIX SECONDS   gives up (printing nothing) after SECONDS
use strict;
use warnings;
use POSIX qw(sysconf _SC_CLK_TCK);

my ($prefix, $limit) = @ARGV;
my $deadline = time + $limit;
my $ticks = sysconf(_SC_CLK_TCK);
my ($pid, $last);

sub slurp {
  my ($path) = @_;
  open(my $f, '<', $path) or return undef;
  local $/;
  my $text = <$f>;
  close $f;
  return $text;
}

sub find_setup {
  opendir(my $d, '/proc') or return undef;
  for my $p (grep { /^\d+$/ } readdir $d) {
    my $cmdline = slurp("/proc/$p/cmdline") // next;
    next unless $cmdline =~ /Tavrin-Setup\.exe/;
    my $environ = slurp("/proc/$p/environ") // next;
    return $p if "\0$environ" =~ /\0WINEPREFIX=\Q$prefix\E\0/;
  }
  return undef;
}

while (time < $deadline) {
  $pid //= find_setup();
  if (defined $pid) {
    my $stat = slurp("/proc/$pid/stat");
    last unless defined $stat;
    # The fields after the command's name, which is in parentheses.
    my @f = split ' ', substr($stat, rindex($stat, ')') + 2);
    $last = ($f[11] + $f[12]) / $ticks;
  }
  select(undef, undef, undef, 0.01);
}
printf "%.2f\n", $last if defined $last;
