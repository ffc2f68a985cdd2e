<?php
// The nine operations. Every call whose parts are well typed is logged with its arguments before it is
// answered.

declare(strict_types=1);

final class CalibrationHandler
{
    public function __construct(private Store $store, private ?array $failure)
    {
    }

    // Logs the call, then applies a fault or a forced reply if the tests asked for one.
    private function answer(string $operation, array $arguments, callable $work): string
    {
        $this->store->logCall($operation, $arguments);
        if ($this->failure !== null && $this->failure['mode'] === 'fault') {
            throw new SoapFault('Server', $this->failure['value'] ?? 'simulated failure of ' . $operation);
        }
        $result = $work();
        if ($this->failure !== null && $this->failure['mode'] === 'reply') {
            return (string)($this->failure['value'] ?? '');
        }
        return $result;
    }

    // A part typed xsd:long arrives as an integer through WireTypes; one that names another type with
    // xsi:type (a double, a string) bypasses that reading and is refused here.
    private static function long(string $part, mixed $value): int
    {
        if (!is_int($value)) {
            throw new SoapFault('Client', "$part is not an xsd:long integer");
        }
        return $value;
    }

    private function customerField(string $operation, string $username, string $field): string
    {
        return $this->answer($operation, [$username], function () use ($username, $field) {
            return (string)($this->store->account($username)[$field] ?? '');
        });
    }

    public function login($username, $password, $probe_id): string
    {
        $probe = self::long('probe_id', $probe_id);
        return $this->answer('login', [$username, $password, $probe], function () use ($username, $password, $probe) {
            if (!$this->store->loginMatches((string)$username, (string)$password, $probe)) {
                return 'failed';
            }
            $this->store->recordLogin((string)$username, $probe);
            return 'passed';
        });
    }

    // Only a probe its user has logged in with can be calibrated; a repeat of the same calibration within
    // a short time is stored but marked as a duplicate.
    public function calibration($username, $probeID, $result0, $result1, $result2, $result3, $result4,
                                $result5): string
    {
        $probe = self::long('probeID', $probeID);
        $results = [];
        foreach ([$result0, $result1, $result2, $result3, $result4, $result5] as $i => $result) {
            $results[] = self::long("result$i", $result);
        }
        return $this->answer('calibration', array_merge([$username, $probe], $results),
            function () use ($username, $probe, $results) {
                if ($this->store->account((string)$username) === null) {
                    throw new SoapFault('Client', 'unknown user');
                }
                if (!$this->store->hasLoggedIn((string)$username, $probe)) {
                    throw new SoapFault('Client', 'this user never logged in with this probe');
                }
                $this->store->storeCalibration((string)$username, $probe, $results);
                return 'stored';
            });
    }

    public function setUsedcode($username, $code): string
    {
        return $this->answer('setUsedcode', [$username, $code],
            fn() => $this->store->markCodeUsed((string)$username, (string)$code) ? 'used' : 'unknown code');
    }

    public function getAddress($username): string
    {
        return $this->customerField('getAddress', (string)$username, 'address');
    }

    public function getCityzip($username): string
    {
        return $this->customerField('getCityzip', (string)$username, 'cityzip');
    }

    public function getFacility($username): string
    {
        return $this->customerField('getFacility', (string)$username, 'facility');
    }

    public function getCountry($username): string
    {
        return $this->customerField('getCountry', (string)$username, 'country');
    }

    public function getEmail($username): string
    {
        return $this->customerField('getEmail', (string)$username, 'email');
    }

    // The part is named "firmware" but the client sends the user name; the answer is the required version.
    public function getFirmware($firmware): string
    {
        return $this->answer('getFirmware', [$firmware],
            fn() => $this->store->setting('required_firmware', '201'));
    }
}
