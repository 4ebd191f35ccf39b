# Real PowerShell reads and runs the setup program's scripts.
#
#   check.ps1 -Pwsh PWSH -Scripts HELPER             the program's scripts for
#                                                     a table of install folders
#   check.ps1 -Pwsh PWSH -Scripts HELPER -Recorded DIR the command lines that the
#                                                     tests under Wine recorded
#
# For every script:
#   parse         PowerShell's parser reads it without error, into exactly the
#                 syntax tree of the same script for a plain folder, and each
#                 literal that carries a path holds that path, character for
#                 character: anything else is code that a path brought in;
#   command line  the line that starts PowerShell, split by the Windows rules
#                 (our splitter, in HELPER), gives exactly -NoProfile,
#                 -NonInteractive, -Command and the script;
#   run           PWSH -NoProfile -NonInteractive -Command runs it after the
#                 stand-ins of stubs.ps1, and the exit status and the calls the
#                 stand-ins received are those the case expects.
# Exits 1 when any check fails.
param(
  [Parameter(Mandatory)] [string]$Pwsh,
  [Parameter(Mandatory)] [string]$Scripts,
  [string]$Recorded
)
Set-StrictMode -Version 3
$ErrorActionPreference = 'Stop'
$PSStyle.OutputRendering = 'PlainText'

$failures = [System.Collections.Generic.List[string]]::new()
function Fail([string]$what) { $failures.Add($what); [Console]::Error.WriteLine("FAIL $what") }

# Where each script places paths, as its design fixes them: the values of
# the path-bearing literals, in order, for an install folder, and the tail
# by which the first of them names the folder in a recorded script.
$paths = @{
  client = @{ Of = { param($root) @("$root\Tavrin.exe") }; Tail = '\Tavrin.exe' }
  signature = @{ Of = { param($root) @("$root\wireguard-amd64-1.1.1.msi") }; Tail = '\wireguard-amd64-1.1.1.msi' }
  firewall = @{ Of = { param($root) @("$root\TavrinAgent.exe") }; Tail = '\TavrinAgent.exe' }
  shortcut = @{ Of = { param($root) @("$root\Tavrin.exe", $root) }; Tail = '\Tavrin.exe' }
  uninstallFirewall = @{ Of = { param($root) }; Tail = $null }
}

function Invoke-Helper([string[]]$arguments) {
  $text = & $Scripts @arguments
  if ($LASTEXITCODE -ne 0) { throw "$Scripts $arguments exited with $LASTEXITCODE" }
  $text | ConvertFrom-Json
}

# The syntax tree as a list of nodes, each with its depth, kind and the
# details that decide what it does; string constants keep their value apart.
function Read-Tree([string]$script) {
  $tokens = $null
  $errors = $null
  $ast = [System.Management.Automation.Language.Parser]::ParseInput($script, [ref]$tokens, [ref]$errors)
  $nodes = foreach ($node in $ast.FindAll({ $true }, $true)) {
    $depth = 0
    for ($up = $node.Parent; $null -ne $up; $up = $up.Parent) { $depth++ }
    $detail = switch ($node.GetType().Name) {
      'StringConstantExpressionAst' { $node.StringConstantType }
      'ExpandableStringExpressionAst' { "$($node.StringConstantType) $($node.Value)" }
      'VariableExpressionAst' { $node.VariablePath.UserPath }
      'ConstantExpressionAst' { $node.Value }
      'CommandParameterAst' { $node.ParameterName }
      'BinaryExpressionAst' { $node.Operator }
      'UnaryExpressionAst' { $node.TokenKind }
      'AssignmentStatementAst' { $node.Operator }
      'TypeExpressionAst' { $node.TypeName.FullName }
      'MemberExpressionAst' { $node.Static }
      'InvokeMemberExpressionAst' { $node.Static }
      'CommandAst' { $node.InvocationOperator }
      default { '' }
    }
    [pscustomobject]@{
      Shape = "$depth $($node.GetType().Name) $detail"
      Value = if ($node -is [System.Management.Automation.Language.StringConstantExpressionAst]) { $node.Value } else { $null }
    }
  }
  [pscustomobject]@{ Errors = @($errors); Nodes = @($nodes) }
}

# The shape of each kind, read from its script for a plain folder, with the
# positions of the string constants that carry that folder.
function Get-Model($kind, [string]$script, [string]$root) {
  $tree = Read-Tree $script
  if ($tree.Errors.Count -gt 0) { throw "the $kind script for the plain folder does not parse: $($tree.Errors[0].Message)" }
  $bearing = @(for ($i = 0; $i -lt $tree.Nodes.Count; $i++) {
      if ($null -ne $tree.Nodes[$i].Value -and $tree.Nodes[$i].Value.Contains($root)) { $i }
    })
  $expected = @(& $paths[$kind].Of $root)
  if ($bearing.Count -ne $expected.Count) { throw "the $kind script for the plain folder has $($bearing.Count) path literals" }
  [pscustomobject]@{ Kind = $kind; Tree = $tree; Bearing = $bearing }
}

# Problems of `script` read as `model` with the paths of `root`; none: empty.
function Compare-Tree($model, [string]$script, [string]$root) {
  $tree = Read-Tree $script
  if ($tree.Errors.Count -gt 0) { return @("parse error: $($tree.Errors[0].Message)") }
  if ($tree.Nodes.Count -ne $model.Tree.Nodes.Count) {
    return @("$($tree.Nodes.Count) syntax nodes where the plain folder's script has $($model.Tree.Nodes.Count)")
  }
  $expected = @(& $paths[$model.Kind].Of $root)
  $problems = @()
  $k = 0
  for ($i = 0; $i -lt $tree.Nodes.Count; $i++) {
    $want = $model.Tree.Nodes[$i]
    $got = $tree.Nodes[$i]
    if ($got.Shape -cne $want.Shape) { $problems += "node $i is '$($got.Shape)', not '$($want.Shape)'"; continue }
    if ($model.Bearing -contains $i) {
      if ($got.Value -cne $expected[$k]) { $problems += "path literal $k holds [$($got.Value)], not [$($expected[$k])]" }
      $k++
    } elseif ($got.Value -cne $want.Value) {
      $problems += "literal at node $i holds [$($got.Value)], not [$($want.Value)]"
    }
  }
  $problems
}

function Test-CommandLine([string]$what, $record, [string]$script) {
  $argv = @($record.argv)
  $want = @('-NoProfile', '-NonInteractive', '-Command', $script)
  if ($argv.Count -ne 5 -or -not $argv[0].EndsWith('\powershell.exe', [StringComparison]::OrdinalIgnoreCase)) {
    Fail "$what command line: splits into $($argv.Count) elements [$($argv -join '] [')]"
    return
  }
  for ($i = 0; $i -lt 4; $i++) {
    if ($argv[$i + 1] -cne $want[$i]) { Fail "$what command line: element $($i + 1) is [$($argv[$i + 1])], not [$($want[$i])]" }
  }
}

# ---- runs --------------------------------------------------------------

$stubs = [IO.File]::ReadAllText((Join-Path $PSScriptRoot 'stubs.ps1'))
$shortcutPath = [Environment]::GetFolderPath('CommonPrograms') + '\Tavrin.lnk'

function Call([string]$command, [hashtable]$parameters) { [pscustomobject]@{ Command = $command; Parameters = $parameters } }

function Format-Calls($calls) {
  (@($calls) | ForEach-Object {
      $p = $_.Parameters
      $names = @($p.Keys | Sort-Object)
      "$($_.Command)(" + (($names | ForEach-Object { "$_=[$(@($p[$_]) -join '|')]" }) -join ' ') + ')'
    }) -join '; '
}

# The run cases of a kind for the folder `root`; with -All every case, else
# the one that shows the folder's path reaching the command that uses it.
function Get-Cases([string]$kind, [string]$root, [switch]$All) {
  $client = "$root\Tavrin.exe"
  $getProcess = Call 'Get-Process' @{ Name = 'Tavrin'; ErrorAction = 'SilentlyContinue' }
  $wireguard = 'CN=WireGuard LLC, O=WireGuard LLC, L=Boulder, S=Colorado, C=US'
  $getSignature = Call 'Get-AuthenticodeSignature' @{ LiteralPath = "$root\wireguard-amd64-1.1.1.msi" }
  $getRule = Call 'Get-NetFirewallRule' @{ Name = 'Tavrin-P2P-UDP'; ErrorAction = 'SilentlyContinue' }
  $newRule = Call 'New-NetFirewallRule' @{
    Name = 'Tavrin-P2P-UDP'; DisplayName = 'Tavrin authenticated P2P UDP'; Direction = 'Inbound'; Action = 'Allow'
    Protocol = 'UDP'; Program = "$root\TavrinAgent.exe"; Profile = 'Any'; EdgeTraversalPolicy = 'Block'; ErrorAction = 'Stop'
  }
  $cases = switch ($kind) {
    'client' {
      @{ Name = 'a Tavrin process at the client''s path'; Main = $true; Exit = 1; Calls = @($getProcess)
        Answers = @{ processes = @(@{ name = 'Tavrin'; path = 'C:\Elsewhere\Tavrin.exe' }, @{ name = 'Tavrin'; path = $client }) } }
      @{ Name = 'no process'; Exit = 0; Calls = @($getProcess); Answers = @{ processes = @() } }
      @{ Name = 'a Tavrin process elsewhere'; Exit = 0; Calls = @($getProcess)
        Answers = @{ processes = @(@{ name = 'Tavrin'; path = "$root.old\Tavrin.exe" }, @{ name = 'Tavrin'; path = "$root\bin\Tavrin.exe" }) } }
      @{ Name = 'another process at the client''s path'; Exit = 0; Calls = @($getProcess)
        Answers = @{ processes = @(@{ name = 'TavrinAgent'; path = $client }) } }
      # -eq compares strings without regard to letter case, as Windows
      # compares paths: the same client in upper or lower case counts.
      @{ Name = 'the client''s path in upper case'; Exit = 1; Calls = @($getProcess)
        Answers = @{ processes = @(@{ name = 'Tavrin'; path = $client.ToUpperInvariant() }) } }
      @{ Name = 'the client''s path in lower case'; Exit = 1; Calls = @($getProcess)
        Answers = @{ processes = @(@{ name = 'Tavrin'; path = $client.ToLowerInvariant() }) } }
    }
    'signature' {
      @{ Name = 'valid, signed by WireGuard LLC'; Main = $true; Exit = 0; Calls = @($getSignature)
        Answers = @{ signature = @{ status = 'Valid'; subject = $wireguard } } }
      @{ Name = 'not signed'; Exit = 1; Calls = @($getSignature); Answers = @{ signature = @{ status = 'NotSigned' } } }
      @{ Name = 'hash mismatch'; Exit = 1; Calls = @($getSignature)
        Answers = @{ signature = @{ status = 'HashMismatch'; subject = $wireguard } } }
      @{ Name = 'valid, another organisation'; Exit = 1; Calls = @($getSignature)
        Answers = @{ signature = @{ status = 'Valid'; subject = 'CN=Contoso Ltd, O=Contoso Ltd, C=US' } } }
      @{ Name = 'the file is missing (the cmdlet throws)'; Exit = 'non-zero'; Calls = @($getSignature)
        Answers = @{ signature = @{ missing = 'throw' } } }
      @{ Name = 'the file is missing (the cmdlet writes an error)'; Exit = 'non-zero'; Calls = @($getSignature)
        Answers = @{ signature = @{ missing = 'error' } } }
    }
    'firewall' {
      @{ Name = 'an earlier rule is removed, then the rule created'; Main = $true; Exit = 0
        Calls = @($getRule, (Call 'Remove-NetFirewallRule' @{ InputObject = 'Tavrin-P2P-UDP' }), $newRule)
        Answers = @{ firewall = @{ rules = @('Tavrin-P2P-UDP') } } }
      @{ Name = 'no earlier rule'; Exit = 0; Calls = @($getRule, $newRule); Answers = @{ firewall = @{ rules = @() } } }
      @{ Name = 'creation fails'; Exit = 'non-zero'; Calls = @($getRule, $newRule)
        Answers = @{ firewall = @{ rules = @(); createFails = $true } } }
      @{ Name = 'removal of the earlier rule fails'; Exit = 'non-zero'
        Calls = @($getRule, (Call 'Remove-NetFirewallRule' @{ InputObject = 'Tavrin-P2P-UDP' }))
        Answers = @{ firewall = @{ rules = @('Tavrin-P2P-UDP'); removeFails = $true } } }
    }
    'shortcut' {
      @{ Name = 'the shortcut is written once'; Main = $true; Exit = 0; Answers = @{}
        Calls = @((Call 'New-Object' @{ ComObject = 'WScript.Shell' }),
          (Call 'WScript.Shell.CreateShortcut' @{ PathLink = $shortcutPath }),
          (Call 'WshShortcut.Save' @{ FullName = $shortcutPath; TargetPath = $client; WorkingDirectory = $root })) }
    }
    'uninstallFirewall' {
      $remove = Call 'Remove-NetFirewallRule' @{ InputObject = 'Tavrin-P2P-UDP'; ErrorAction = 'Stop' }
      @{ Name = 'the rule is removed'; Main = $true; Exit = 0; Calls = @($getRule, $remove)
        Answers = @{ firewall = @{ rules = @('Tavrin-P2P-UDP') } } }
      @{ Name = 'no rule'; Exit = 0; Calls = @($getRule); Answers = @{ firewall = @{ rules = @() } } }
      @{ Name = 'removal fails'; Exit = 'non-zero'; Calls = @($getRule, $remove)
        Answers = @{ firewall = @{ rules = @('Tavrin-P2P-UDP'); removeFails = $true } } }
    }
  }
  @($cases | Where-Object { $All -or $_['Main'] })
}

$runs = [System.Collections.Generic.List[object]]::new()
$retries = [System.Collections.Generic.List[string]]::new()
function Add-Runs([string]$what, [string]$kind, [string]$script, [string]$root, [switch]$All) {
  foreach ($case in Get-Cases $kind $root -All:$All) {
    $runs.Add([pscustomobject]@{ What = "$what, $($case.Name)"; Script = $script; Case = $case; Attempts = 1 })
  }
}

function Start-Run($run) {
  $start = [System.Diagnostics.ProcessStartInfo]::new($Pwsh)
  foreach ($a in '-NoProfile', '-NonInteractive', '-Command', ($stubs + "`n" + $run.Script)) { $start.ArgumentList.Add($a) }
  $start.UseShellExecute = $false
  $start.RedirectStandardOutput = $true
  $start.RedirectStandardError = $true
  $run | Add-Member CallsFile ([IO.Path]::GetTempFileName()) -Force
  # No colours in the output, and no calls home.
  $start.Environment['NO_COLOR'] = '1'
  $start.Environment['POWERSHELL_TELEMETRY_OPTOUT'] = '1'
  $start.Environment['POWERSHELL_UPDATECHECK'] = 'Off'
  $start.Environment['TAVRIN_STUB_CALLS'] = $run.CallsFile
  $start.Environment['TAVRIN_STUB_ANSWERS'] = $run.Case.Answers | ConvertTo-Json -Compress -Depth 5
  $process = [System.Diagnostics.Process]::Start($start)
  $run | Add-Member Process $process -Force
  $run | Add-Member Output $process.StandardOutput.ReadToEndAsync() -Force
  $run | Add-Member Errors $process.StandardError.ReadToEndAsync() -Force
}

function Complete-Run($run) {
  if (-not $run.Process.WaitForExit(300000)) {
    $run.Process.Kill($true)
    Fail "$($run.What): PowerShell did not end within 300 s"
    return
  }
  $run.Process.WaitForExit()
  $exit = $run.Process.ExitCode
  $calls = @(Get-Content -LiteralPath $run.CallsFile -Encoding utf8 | ForEach-Object {
      $c = $_ | ConvertFrom-Json -AsHashtable
      Call $c.command $c.parameters
    })
  Remove-Item -LiteralPath $run.CallsFile
  $want = $run.Case
  # Now and then (seen twice in 151 runs on a freshly made machine)
  # PowerShell's own host ends with its unhandled-error message before the
  # first statement of the script has run: that says nothing of the script,
  # so such a run is started again, at most twice, and the summary says so.
  # A script that brings the host down does so every time and still fails.
  $hostFailed = $calls.Count -eq 0 -and "$($run.Output.Result)$($run.Errors.Result)" -match
    'An error has occurred that was not properly handled'
  if ($hostFailed -and $run.Attempts -lt 3) {
    $retries.Add($run.What)
    $run.Attempts++
    Start-Run $run
    Complete-Run $run
    return
  }
  $exitRight = if ($want.Exit -eq 'non-zero') { $exit -ne 0 } else { $exit -eq $want.Exit }
  $callsRight = (Format-Calls $calls) -ceq (Format-Calls $want.Calls)
  if (-not $exitRight -or -not $callsRight) {
    Fail ("$($run.What): exit status $exit (expected $($want.Exit))`n  calls:    $(Format-Calls $calls)" +
      "`n  expected: $(Format-Calls $want.Calls)`n  output: $($run.Output.Result)$($run.Errors.Result)")
  }
}

function Invoke-Runs {
  $width = [Math]::Max(2, [Environment]::ProcessorCount)
  $active = [System.Collections.Generic.Queue[object]]::new()
  foreach ($run in $runs) {
    if ($active.Count -ge $width) { Complete-Run $active.Dequeue() }
    Start-Run $run
    $active.Enqueue($run)
  }
  while ($active.Count -gt 0) { Complete-Run $active.Dequeue() }
}

# ---- the table or the recorded command lines -----------------------------

$table = Invoke-Helper @('table')
$plain = $table.folders | Where-Object name -eq 'plain'
$models = @{}
foreach ($s in $plain.scripts) { $models[$s.kind] = Get-Model $s.kind $s.script $plain.root }

$parsed = 0
if (-not $Recorded) {
  foreach ($folder in $table.folders) {
    foreach ($s in $folder.scripts) {
      $what = "$($s.kind) script, folder '$($folder.name)' [$($folder.root)]"
      foreach ($p in Compare-Tree $models[$s.kind] $s.script $folder.root) { Fail "$what`: $p" }
      $parsed++
      Test-CommandLine $what $s $s.script
      # The uninstall firewall script carries no path: its cases run once.
      if ($s.kind -eq 'uninstallFirewall' -and $folder.name -ne 'plain') { continue }
      $all = $folder.name -in 'plain', 'closes-the-literal', 'closes-the-literal-u2019', 'non-ascii'
      Add-Runs $what $s.kind $s.script $folder.root -All:$all
    }
  }
} else {
  $records = @((Invoke-Helper @('recorded', $Recorded)).records)
  $seen = @{}
  foreach ($r in $records) {
    $what = "recorded $($r.file) [$($r.commandLine)]"
    $argv = @($r.argv)
    if ($argv.Count -ne 5) { Fail "$what`: splits into $($argv.Count) elements"; continue }
    $script = $argv[4]
    Test-CommandLine $what $r $script
    # The kind whose shape the script has, and the folder its first path
    # literal names.
    $kind = $null
    $root = $null
    foreach ($model in $models.Values) {
      $tree = Read-Tree $script
      if ($tree.Errors.Count -gt 0 -or $tree.Nodes.Count -ne $model.Tree.Nodes.Count) { continue }
      $same = $true
      for ($i = 0; $i -lt $tree.Nodes.Count -and $same; $i++) { $same = $tree.Nodes[$i].Shape -ceq $model.Tree.Nodes[$i].Shape }
      if (-not $same) { continue }
      $kind = $model.Kind
      if ($model.Bearing.Count -gt 0) {
        $first = $tree.Nodes[$model.Bearing[0]].Value
        $tail = $paths[$kind].Tail
        if ($first.EndsWith($tail)) { $root = $first.Substring(0, $first.Length - $tail.Length) }
      }
      break
    }
    if ($null -eq $kind) { Fail "$what`: the syntax tree is none of the program's scripts"; continue }
    if ($paths[$kind].Tail -and $null -eq $root) { Fail "$what`: the path does not end in $($paths[$kind].Tail)"; continue }
    foreach ($p in Compare-Tree $models[$kind] $script $root) { Fail "$what`: $p" }
    $parsed++
    $seen[$kind] = $true
    Add-Runs $what $kind $script $root
  }
  foreach ($kind in $paths.Keys) {
    if (-not $seen[$kind]) { Fail "no recorded $kind script in $Recorded (did the tests under Wine run with TAVRIN_POWERSHELL_RECORDS?)" }
  }
}

Invoke-Runs
foreach ($what in $retries) { "PowerShell's host failed before the script ran, started again: $what" }
"PowerShell $($PSVersionTable.PSVersion): $parsed scripts parsed and their command lines split, $($runs.Count) runs, $($failures.Count) failures"
if ($failures.Count -gt 0) { exit 1 }
