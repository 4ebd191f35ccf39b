# Stand-ins for the Windows-only commands that the setup program's scripts
# call, put before a script in the same -Command text. Each records its call
# (command and bound parameters, one JSON line) in the file that
# TAVRIN_STUB_CALLS names, and answers as the JSON table in
# TAVRIN_STUB_ANSWERS says. Errors are written the way compiled and CIM
# cmdlets write them ($PSCmdlet.WriteError), so that -ErrorAction, the
# error preference and the exit status of -Command treat them as they treat
# the real commands' errors.
$__stubAnswers = $env:TAVRIN_STUB_ANSWERS | ConvertFrom-Json

function __StubRecord([string]$command, $parameters) {
  $line = [ordered]@{ command = $command; parameters = $parameters } |
    ConvertTo-Json -Compress -Depth 5 -EnumsAsStrings
  [IO.File]::AppendAllText($env:TAVRIN_STUB_CALLS, $line + "`n")
}

function __StubError($cmdlet, [string]$message, [string]$id, [string]$category, $target) {
  $cmdlet.WriteError([System.Management.Automation.ErrorRecord]::new(
      [Exception]::new($message), $id, [System.Management.Automation.ErrorCategory]$category, $target))
}

function Get-Process {
  [CmdletBinding()]
  param([Parameter(Position = 0)] [string[]]$Name)
  __StubRecord 'Get-Process' $PSBoundParameters
  $found = @($__stubAnswers.processes | Where-Object { $Name -contains $_.name })
  if ($found.Count -eq 0) {
    __StubError $PSCmdlet "Cannot find a process with the name `"$Name`"." `
      'NoProcessFoundForGivenName,Microsoft.PowerShell.Commands.GetProcessCommand' 'ObjectNotFound' $Name
  }
  foreach ($p in $found) { [pscustomobject]@{ ProcessName = $p.name; Path = $p.path } }
}

function Get-AuthenticodeSignature {
  [CmdletBinding()]
  param([Parameter(Position = 0)] [string[]]$FilePath, [string[]]$LiteralPath)
  __StubRecord 'Get-AuthenticodeSignature' $PSBoundParameters
  $answer = $__stubAnswers.signature
  switch ($answer.missing) {
    'throw' {
      throw [System.Management.Automation.ItemNotFoundException]::new(
        "Cannot find path '$LiteralPath' because it does not exist.")
    }
    'error' {
      __StubError $PSCmdlet "Cannot find path '$LiteralPath' because it does not exist." `
        'FileNotFound,Microsoft.PowerShell.Commands.GetAuthenticodeSignatureCommand' 'ObjectNotFound' $LiteralPath
      return
    }
  }
  $signer = if ($answer.subject) { [pscustomobject]@{ Subject = $answer.subject } } else { $null }
  [pscustomobject]@{
    Status = [System.Management.Automation.SignatureStatus]$answer.status
    SignerCertificate = $signer
    Path = "$LiteralPath$FilePath"
  }
}

function Get-NetFirewallRule {
  [CmdletBinding()]
  param([string[]]$Name)
  __StubRecord 'Get-NetFirewallRule' $PSBoundParameters
  $found = @($__stubAnswers.firewall.rules | Where-Object { $Name -contains $_ })
  if ($found.Count -eq 0) {
    __StubError $PSCmdlet "No MSFT_NetFirewallRule objects found with property 'Name' equal to '$Name'." `
      'CmdletizationQuery_NotFound_Name,Get-NetFirewallRule' 'ObjectNotFound' $Name
  }
  foreach ($rule in $found) { [pscustomobject]@{ Name = $rule } }
}

function Remove-NetFirewallRule {
  [CmdletBinding()]
  param([Parameter(ValueFromPipeline)] $InputObject, [string[]]$Name)
  process {
    $bound = @{} + $PSBoundParameters
    if ($bound.ContainsKey('InputObject')) { $bound['InputObject'] = $InputObject.Name }
    __StubRecord 'Remove-NetFirewallRule' $bound
    if ($__stubAnswers.firewall.removeFails) {
      __StubError $PSCmdlet 'Access is denied.' 'Windows System Error 5,Remove-NetFirewallRule' 'PermissionDenied' $InputObject
    }
  }
}

function New-NetFirewallRule {
  [CmdletBinding()]
  param([string]$Name, [string]$DisplayName, [string]$Direction, [string]$Action, [string]$Protocol,
        [string]$Program, [string]$Profile, [string]$EdgeTraversalPolicy)
  __StubRecord 'New-NetFirewallRule' $PSBoundParameters
  if ($__stubAnswers.firewall.createFails) {
    __StubError $PSCmdlet 'Access is denied.' 'Windows System Error 5,New-NetFirewallRule' 'PermissionDenied' $Name
    return
  }
  [pscustomobject]@{ Name = $Name; DisplayName = $DisplayName }
}

# Only the COM object the shortcut script asks for: WScript.Shell, whose
# CreateShortcut gives a shortcut that is written when saved.
function New-Object {
  [CmdletBinding()]
  param([Parameter(Position = 0)] [string]$TypeName, [string]$ComObject)
  __StubRecord 'New-Object' $PSBoundParameters
  if ($ComObject -ne 'WScript.Shell') {
    __StubError $PSCmdlet "Retrieving the COM class factory for component $ComObject failed." `
      'NoCOMClassIdentified,Microsoft.PowerShell.Commands.NewObjectCommand' 'ResourceUnavailable' $ComObject
    return
  }
  $shell = [pscustomobject]@{}
  $shell | Add-Member ScriptMethod CreateShortcut {
    param($path)
    __StubRecord 'WScript.Shell.CreateShortcut' @{ PathLink = $path }
    $link = [pscustomobject]@{ FullName = $path; TargetPath = ''; WorkingDirectory = '' }
    $link | Add-Member ScriptMethod Save {
      __StubRecord 'WshShortcut.Save' @{
        FullName = $this.FullName; TargetPath = $this.TargetPath; WorkingDirectory = $this.WorkingDirectory
      }
    }
    $link
  }
  $shell
}

# Not called by any script: a call shows code that a path smuggled in.
function Remove-Item { __StubRecord 'Remove-Item' @{ Arguments = "$args" } }
